/*
 * Drives the native WiFi and Bluetooth authorizations, catalogs and sessions from JSON facts
 * written under a temporary root. Each test writes a fact, lets the authorization or session
 * notice the file change, and waits with `runPendingUntil` on the manual executor until the
 * expected notice or status arrives, so assertions do not depend on how soon the watcher reports.
 * Authorizations are made through factories handed to WiFiAccess or BluetoothAccess, and statuses
 * are read back through those objects.
 */
#include "OculantServices/Bluetooth/BluetoothAccess.h"
#include "OculantServices/Bluetooth/BluetoothCatalog.h"
#include "OculantServices/Bluetooth/NativeBluetoothAuthorization.h"
#include "OculantServices/Bluetooth/NativeBluetoothSession.h"
#include "OculantServices/WiFi/NativeWiFiAuthorization.h"
#include "OculantServices/WiFi/WiFiAccess.h"
#include "OculantServices/WiFi/WiFiCatalog.h"
#include "OculantPlatform/Foundation/JSONValue.h"
#include "OculantPlatform/Simulation/SimulatedBluetooth.h"
#include "OculantPlatform/Simulation/SimulatedFacts.h"
#include "OculantPlatform/Simulation/SimulatedWiFi.h"
#include "support/ManualExecutor.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

using namespace oculant;
using namespace oculant::test;

namespace {

// A simulated Mac with no facts yet, and a main thread on virtual time; file notices arrive
// from the shared watcher thread.
struct NativeFixture {
    TempDir sim;
    ManualClock clock;
    ManualExecutor executor{clock};

    // The facts folder is created up front and left empty, so each test starts with no fact.
    NativeFixture() { std::filesystem::create_directories(sim / "facts"); }
    SimulatedRoot root() const { return sim.path(); }
    // Passes the fact type's own `group` and its JSON to SimulatedFacts::write, so one template
    // serves both WiFi and Bluetooth facts.
    template <typename Fact> void write(const Fact& fact) { SimulatedFacts::write(sim.path(), Fact::group, fact.toJSON()); }
};

} // namespace

TEST(NativeWiFi, TheFactAnswersARequestAndItsChangeIsTheNotice) {
    NativeFixture f;
    auto access = WiFiAccess::create([&] { return NativeWiFiAuthorization::create(f.executor, f.root()); });
    // Without the file Linux has no location gate.
    access->refresh();
    EXPECT_EQ(access->permission(), WiFiPermission::allowed);

    SimulatedWiFi fact;
    fact.interfaces = std::vector{SimulatedWiFi::Interface{"en0", true, std::vector<std::uint8_t>{0xFF, 'a'}}};
    f.write(fact);
    access->refresh();
    // Once a WiFi fact exists the permission comes from it, and a fact with no authorization set
    // reads as notDetermined.
    EXPECT_EQ(access->permission(), WiFiPermission::notDetermined);
    // The SSID is compared as raw bytes, including one that is not printable text.
    const WiFiCatalog::SSIDs joined{std::vector<std::uint8_t>{0xFF, 'a'}};
    EXPECT_EQ(WiFiCatalog::readSystem(f.root()), joined);

    int told = 0;
    auto cancel = access->observe([&] { ++told; });
    access->request(); // the user answers "always", which the fact's change tells
    // The result of `runPendingUntil` is checked, so a notice that never reaches 1 fails the test;
    // the permission is read only after the notice.
    EXPECT_TRUE(f.executor.runPendingUntil([&] { return told == 1; }));
    EXPECT_EQ(access->permission(), WiFiPermission::allowed);

    // Authorization 3 with location services off gives disabled rather than allowed.
    fact.authorization = 3;
    fact.locationServices = false;
    f.write(fact);
    EXPECT_TRUE(f.executor.runPendingUntil([&] { return told == 2; }));
    EXPECT_EQ(access->permission(), WiFiPermission::disabled);

    // A file that does not decode: denied, and no names (never the host's).
    test::writeFile(f.sim / "facts/wifi.json", "{\"authorization\": 9}");
    access->refresh();
    EXPECT_EQ(access->permission(), WiFiPermission::denied);
    EXPECT_EQ(WiFiCatalog::readSystem(f.root()), std::nullopt);
    cancel();
}

TEST(NativeBluetooth, WithoutTheFactTheRadioIsUnsupported) {
    NativeFixture f;
    auto access =
        BluetoothAccess::create([&] { return NativeBluetoothAuthorization::create(f.executor, f.root()); });
    auto cancel = access->observe([] {});
    // With no Bluetooth fact the observed status is unsupported, and the catalog reads an empty
    // list, distinct from the nullopt it gives while the user has not decided.
    EXPECT_EQ(access->status(), BluetoothStatus::unsupported);
    EXPECT_EQ(BluetoothCatalog::read(f.root(), UserEnvironment{}), std::vector<NativeBluetoothDevice>{});
    cancel();
}

TEST(NativeBluetooth, ARequestAsksTheUserAndTheManagerHearsTheFact) {
    NativeFixture f;
    // A default Bluetooth fact reads as notDetermined, in which state no manager exists and the
    // catalog read gives nullopt.
    f.write(SimulatedBluetooth{});
    auto source = NativeBluetoothAuthorization::create(f.executor, f.root());
    auto access = BluetoothAccess::create([&] { return source; });
    int told = 0;
    auto cancel = access->observe([&] { ++told; });
    EXPECT_EQ(access->status(), BluetoothStatus::notDetermined);
    EXPECT_FALSE(source->hasManager()) << "nothing is made while the user has not decided";
    EXPECT_EQ(BluetoothCatalog::read(f.root(), UserEnvironment{}), std::nullopt);

    // The request is answered through the fact's change, so the status turns poweredOn only once
    // the executor has run the file notice; the observer has been told once by then.
    access->request();
    EXPECT_TRUE(f.executor.runPendingUntil([&] { return access->status() == BluetoothStatus::poweredOn; }));
    EXPECT_EQ(told, 1);

    // Authorization 3 with state 4 is expected to read as poweredOff.
    SimulatedBluetooth off;
    off.authorization = 3;
    off.state = 4;
    f.write(off);
    EXPECT_TRUE(f.executor.runPendingUntil([&] { return access->status() == BluetoothStatus::poweredOff; }));
    // Cancelling the only observer drops the manager.
    cancel();
    EXPECT_FALSE(source->hasManager());
}

TEST(NativeBluetooth, ASessionHearsConnectionsAndDisconnectionsFromTheFact) {
    NativeFixture f;
    SimulatedBluetooth fact;
    fact.authorization = 3;
    fact.devices = {{"aa:bb:cc:dd:ee:01", std::string("Headphones"), false},
                    {"aa:bb:cc:dd:ee:02", std::string("Keyboard"), false}};
    f.write(fact);
    auto session = NativeBluetoothSession::create(f.executor, f.root(), UserEnvironment{});
    int signals = 0;
    // The first read sees both devices disconnected, so no disconnect registration exists yet.
    session->start([&] { ++signals; });

    fact.devices[0].connected = true;
    f.write(fact);
    ASSERT_TRUE(f.executor.runPendingUntil([&] { return signals == 1; }));
    // After the connection notice, read returns both paired devices and the connected headphones
    // now hold one disconnect registration.
    const auto devices = session->read();
    ASSERT_TRUE(devices);
    EXPECT_EQ(devices->size(), 2u);
    EXPECT_EQ(session->disconnectRegistrations(), 1u);

    fact.devices[0].connected = false;
    f.write(fact);
    // The connect registration has nothing new to tell; the headphones' disconnection does.
    ASSERT_TRUE(f.executor.runPendingUntil([&] { return signals == 2; }));

    // A stopped session hears nothing: a new one hears the next connection, the old one not.
    session->stop();
    auto next = NativeBluetoothSession::create(f.executor, f.root(), UserEnvironment{});
    int nextSignals = 0;
    next->start([&] { ++nextSignals; });
    fact.devices[1].connected = true;
    f.write(fact);
    ASSERT_TRUE(f.executor.runPendingUntil([&] { return nextSignals == 1; }));
    // Drains anything still queued, so a late notice reaching the stopped session would show in
    // `signals`.
    f.executor.runPending();
    EXPECT_EQ(signals, 2);
}

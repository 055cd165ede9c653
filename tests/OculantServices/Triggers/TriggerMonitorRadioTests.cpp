/*
 * Tests how TriggerMonitor handles Wi-Fi names and Bluetooth connections, which depend on access
 * the user grants. Wi-Fi names are read and polled only after the permission source reports
 * `allowed` and the owner reconfigures. A Bluetooth session is made at configure and announces
 * connections itself, so it causes no poll. `stop` or a configuration without the criterion
 * releases these observers, and later reports or signals cause no change.
 */
#include "OculantServices/Triggers/TriggerMonitor.h"
#include "support/FakeTriggerSources.h"
#include "support/ManualExecutor.h"

#include <gtest/gtest.h>

using namespace oculant;
using namespace oculant::test;

namespace {

using C = TriggerCriterion;

// Counts change calls. The power reader returns a default state because these tests only look at
// radio inputs.
struct RadioMonitorFixture {
    ManualClock clock;
    ManualExecutor executor{clock};
    std::shared_ptr<FakeTriggerSources> sources = std::make_shared<FakeTriggerSources>();
    int changes = 0;
    std::shared_ptr<TriggerMonitor> monitor =
        TriggerMonitor::create(executor, clock, sources, [] { return PowerState{}; }, [this] { ++changes; });

    // Stops the monitor so no timer, observer or session outlives the fixture.
    ~RadioMonitorFixture() { monitor->stop(); }
};

std::vector<TriggerRule> rules(std::vector<TriggerCriterion> criteria) {
    return {TriggerRule("Rule", std::move(criteria))};
}

// SSIDs are handled as raw byte vectors, so the rule and the fake source both use this byte
// sequence.
const std::vector<std::uint8_t> home{'H', 'o', 'm', 'e'};

} // namespace

TEST(TriggerMonitorRadio, WiFiNamesAreReadAndPolledOnlyOnceAllowed) {
    RadioMonitorFixture f;
    f.sources->ssids = std::set{home};
    f.monitor->configure(rules({C::WiFi{home}}));
    // Without permission nothing polls, and the fake source is never asked for names (`ssidReads`
    // stays 0).
    EXPECT_FALSE(f.monitor->polling());
    EXPECT_EQ(f.monitor->read().wifiSSIDs, std::nullopt);
    EXPECT_EQ(f.sources->ssidReads, 0);

    // The user allows: one change, after which the owner's refresh polls and reads the names.
    f.sources->wifiSource->report(WiFiPermission::allowed);
    f.executor.runPending();
    EXPECT_EQ(f.changes, 1);
    // The permission change by itself only reports a change; polling starts when the owner
    // configures again.
    f.monitor->configure(rules({C::WiFi{home}}));
    EXPECT_TRUE(f.monitor->polling());
    EXPECT_EQ(f.monitor->read().wifiSSIDs, std::set{home});

    // Without a Wi-Fi rule the observer lets go: access changes are no longer told.
    f.monitor->configure({});
    EXPECT_FALSE(f.monitor->polling());
    EXPECT_EQ(f.monitor->read().wifiSSIDs, std::nullopt);
    f.sources->wifiSource->report(WiFiPermission::denied);
    // The monitor no longer observes Wi-Fi permission, so a denial delivered now is not counted.
    f.executor.runPending();
    EXPECT_EQ(f.changes, 1);
}

TEST(TriggerMonitorRadio, BluetoothDevicesFollowTheSessionUntilStopped) {
    RadioMonitorFixture f;
    f.sources->bluetoothSource->authorization = 3;
    f.sources->bluetoothSessions.devices =
        std::vector{NativeBluetoothDevice{*BluetoothDeviceIdentity::from("aa:bb:cc:dd:ee:01"), "Headphones", true}};
    const C bluetooth{C::Bluetooth{BluetoothDeviceIdentity::from("aa:bb:cc:dd:ee:01"), "Headphones"}};
    EXPECT_EQ(f.monitor->read().connectedBluetoothDevices, std::nullopt);
    EXPECT_TRUE(f.sources->bluetoothSessions.made.empty());

    f.monitor->configure(rules({bluetooth}));
    EXPECT_FALSE(f.monitor->polling()) << "connections announce themselves";
    ASSERT_EQ(f.sources->bluetoothSessions.made.size(), 1u);
    EXPECT_EQ(f.monitor->read().connectedBluetoothDevices,
              std::set{*BluetoothDeviceIdentity::from("aa:bb:cc:dd:ee:01")});
    // Draining work queued by configure first makes `before` a settled baseline, so only the
    // signal's change is counted.
    f.executor.runPending();
    const int before = f.changes;
    f.sources->bluetoothSessions.made[0]->signal();
    f.executor.runPending();
    EXPECT_EQ(f.changes, before + 1);

    f.monitor->stop();
    EXPECT_FALSE(f.sources->bluetoothSessions.made[0]->started);
    EXPECT_FALSE(f.sources->bluetoothSource->manager) << "nobody observes the access any more";
    // A signal from the stopped session reaches no one, so the count stays at `before + 1`.
    f.sources->bluetoothSessions.made[0]->signal();
    f.executor.runPending();
    EXPECT_EQ(f.changes, before + 1);
}

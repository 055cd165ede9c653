/*
 * Tests the Wi-Fi pieces: SSID labels, the mapping from location services and authorization status
 * to a permission, the catalog of joined networks, the access model that asks a permission source
 * and tells observers, and the observer that turns access changes into scheduled change calls and
 * reads names. The observer fixture runs scheduled work only when a test calls runPending on a
 * manual executor, so coalescing and stopping can be checked step by step.
 */
#include "OculantServices/WiFi/NativeWiFiAuthorization.h"
#include "OculantServices/WiFi/WiFiAccess.h"
#include "OculantServices/WiFi/WiFiCatalog.h"
#include "OculantServices/WiFi/WiFiObserver.h"
#include "OculantServices/WiFi/WiFiSSID.h"
#include "support/FakeRadio.h"
#include "support/ManualExecutor.h"
#include "support/Texts.h"

#include <gtest/gtest.h>

using namespace oculant;
using namespace oculant::test;

namespace {

// An access model over a fake source, and an observer that schedules on a manual executor and
// counts its change calls and reads.
struct WiFiObserverFixture {
    // Members are initialised in declaration order: the executor needs the clock, the access
    // factory returns source, and the observer needs access, the executor and both counters, so it
    // comes last.
    ManualClock clock;
    ManualExecutor executor{clock};
    std::shared_ptr<FakeWiFiAuthorization> source = std::make_shared<FakeWiFiAuthorization>();
    std::shared_ptr<WiFiAccess> access = WiFiAccess::create([this] { return source; });
    int changes = 0;
    int reads = 0;
    std::shared_ptr<WiFiObserver> observer = WiFiObserver::create(
        access,
        [this] {
            ++reads;
            // Every read yields the single network Home and bumps reads, so tests can see whether
            // the observer reached the catalog.
            return std::optional(WiFiCatalog::SSIDs{bytes("Home")});
        },
        [this](std::function<void()> work) { executor.post(std::move(work)); }, [this] { ++changes; });
};

} // namespace

TEST(WiFiSSID, LabelsAndEditableNames) {
    struct Case {
        std::vector<std::uint8_t> ssid;
        std::optional<std::string> editable;
        std::string label;
    };
    // editableName gives nullopt for bytes with a control or format character and for {0xFF, 0x00,
    // 0x41}; label then falls back to SSID 0x and the bytes in lowercase hex, so those bytes give
    // SSID 0xff0041. An empty SSID is editable as empty text but labelled SSID 0x.
    const std::vector<Case> cases{
        {bytes("Home"), "Home", "Home"},
        {bytes("Caf\xC3\xA9 5G"), "Caf\xC3\xA9 5G", "Caf\xC3\xA9 5G"},
        {{0xFF, 0x00, 0x41}, std::nullopt, "SSID 0xff0041"},
        {bytes("a\tb"), std::nullopt, "SSID 0x610962"},
        // A format character (zero-width space) is as unfit for editing as a control character.
        {bytes("a\xE2\x80\x8B"), std::nullopt, "SSID 0x61e2808b"},
        {{}, "", "SSID 0x"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(WiFiSSID::editableName(c.ssid), c.editable) << c.label;
        EXPECT_EQ(WiFiSSID::label(c.ssid), c.label);
    }
}

TEST(WiFiPermission, MapsLocationServicesAndStatus) {
    struct Case {
        bool services;
        std::int64_t status;
        WiFiPermission permission;
    };
    // With location services off the result is disabled whatever the status; otherwise 0 is
    // notDetermined, 1 restricted, 2 denied, 3 allowed, and any other status, such as 4 or 9,
    // falls to denied.
    const std::vector<Case> cases{
        {false, 3, WiFiPermission::disabled},      {false, 0, WiFiPermission::disabled},
        {true, 0, WiFiPermission::notDetermined}, {true, 1, WiFiPermission::restricted},
        {true, 2, WiFiPermission::denied},         {true, 3, WiFiPermission::allowed},
        {true, 4, WiFiPermission::denied},         {true, 9, WiFiPermission::denied},
    };
    for (const auto& c : cases)
        EXPECT_EQ(NativeWiFiAuthorization::permission(c.services, c.status), c.permission)
            << c.services << " " << c.status;
}

TEST(WiFiCatalog, KeepsPoweredInterfacesWithOneTo32ByteNames) {
    const std::vector<std::uint8_t> longest(32, 'x');
    // Only powered interfaces with a joined name of 1 to 32 bytes count, and a repeated name is
    // kept once in first-seen order, giving the names of en0, en5 and en6.
    const std::vector<WiFiInterface> interfaces{
        {"en0", true, bytes("Home")},
        {"en1", false, bytes("Office")},                        // radio off
        {"en2", true, std::nullopt},                            // joined nothing
        {"en3", true, std::vector<std::uint8_t>{}},             // 0 bytes
        {"en4", true, std::vector<std::uint8_t>(33, 'y')},      // 33 bytes
        {"en5", true, bytes("H")},
        {"en6", true, longest},
        {"en7", true, bytes("Home")},                           // the same network twice
    };
    EXPECT_EQ(WiFiCatalog::read(interfaces), (WiFiCatalog::SSIDs{bytes("Home"), bytes("H"), longest}));
    // An empty interface list gives an empty set, while no list at all gives nullopt, so callers
    // can tell no networks from no answer.
    EXPECT_EQ(WiFiCatalog::read(std::vector<WiFiInterface>{}), WiFiCatalog::SSIDs{});
    EXPECT_EQ(WiFiCatalog::read(std::nullopt), std::nullopt);
}

TEST(WiFiAccess, TellsObserversOnlyOfChangesAndAsksOnce) {
    auto source = std::make_shared<FakeWiFiAuthorization>();
    int made = 0;
    auto access = WiFiAccess::create([&] {
        ++made;
        return source;
    });
    int told = 0;
    auto cancel = access->observe([&] { ++told; });
    EXPECT_EQ(made, 0); // registering does not refresh

    // The factory runs on the first refresh only; the permission is still notDetermined, so
    // observers hear nothing.
    access->refresh();
    access->refresh();
    EXPECT_EQ(made, 1);
    EXPECT_EQ(told, 0); // still not determined

    // The second request asks the source nothing while the first is outstanding; the report that
    // answers it reaches the observer once.
    access->request();
    access->request();
    EXPECT_EQ(source->requests, 1) << "a second request asks nothing, even while undecided";
    source->report(WiFiPermission::allowed);
    EXPECT_EQ(access->permission(), WiFiPermission::allowed);
    EXPECT_EQ(told, 1);

    // After cancel, a later report changes the permission without telling this observer.
    cancel();
    source->report(WiFiPermission::denied);
    EXPECT_EQ(told, 1);

    // A source that has already denied is never asked, and requested stays false.
    auto refused = std::make_shared<FakeWiFiAuthorization>();
    refused->current = WiFiPermission::denied;
    auto other = WiFiAccess::create([&] { return refused; });
    other->request();
    EXPECT_EQ(refused->requests, 0);
    EXPECT_FALSE(other->requested());
}

TEST(WiFiObserver, CoalescesAccessChanges) {
    WiFiObserverFixture f;
    // Two reports before the executor runs collapse into one change call.
    f.observer->setEnabled(true);
    f.source->report(WiFiPermission::allowed);
    f.source->report(WiFiPermission::denied);
    f.executor.runPending();
    EXPECT_EQ(f.changes, 1);
    f.source->report(WiFiPermission::allowed);
    f.executor.runPending();
    EXPECT_EQ(f.changes, 2);
    // Enabling again only refreshes: still one registration, one change per report.
    f.observer->setEnabled(true);
    f.source->report(WiFiPermission::restricted);
    f.executor.runPending();
    EXPECT_EQ(f.changes, 3);
}

TEST(WiFiObserver, WorkScheduledBeforeAStopNeverCallsChanged) {
    WiFiObserverFixture f;
    f.observer->setEnabled(true);
    // The report schedules work, but stop before it runs means that work calls nothing, even
    // though setEnabled turned the observer back on.
    f.source->report(WiFiPermission::allowed);
    f.observer->stop();
    f.observer->setEnabled(true);
    f.executor.runPending();
    EXPECT_EQ(f.changes, 0);
    // The stop cleared the pending flag: the next change is told.
    f.source->report(WiFiPermission::denied);
    f.executor.runPending();
    EXPECT_EQ(f.changes, 1);
    // Disabled, it hears nothing.
    f.observer->setEnabled(false);
    f.source->report(WiFiPermission::allowed);
    f.executor.runPending();
    EXPECT_EQ(f.changes, 1);
}

TEST(WiFiObserver, ReadsNamesOnlyWhileEnabledAndAllowed) {
    WiFiObserverFixture f;
    // Allowed while disabled still reads nothing; after enabling, restricted access also returns
    // nullopt without reaching the catalog.
    f.source->current = WiFiPermission::allowed;
    EXPECT_EQ(f.observer->read(), std::nullopt); // disabled
    f.observer->setEnabled(true);
    f.source->current = WiFiPermission::restricted;
    EXPECT_EQ(f.observer->read(), std::nullopt);
    EXPECT_EQ(f.reads, 0);
    // A read refreshes the access, so a change the platform did not announce is seen.
    f.source->current = WiFiPermission::allowed;
    EXPECT_EQ(f.observer->read(), WiFiCatalog::SSIDs{bytes("Home")});
    EXPECT_EQ(f.reads, 1);
}

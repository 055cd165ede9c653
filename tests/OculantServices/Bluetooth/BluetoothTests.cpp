/*
 * Tests the Bluetooth services against fakes: the table that combines an authorization and a radio
 * state into a status, BluetoothAccess keeping its manager only while observed or requested, the
 * catalog's cleanup and ordering of paired devices, NativeBluetoothSession's connect and
 * per-device disconnect registrations, and BluetoothObserver, which keeps at most one session and
 * follows the radio. The two fixtures wire the objects under test to scripted callbacks through
 * lambdas that capture `this`, so each fixture must stay where it was built. Time moves only when
 * a test runs the manual executor.
 */
#include "OculantControl/Protocol/InputError.h"
#include "OculantServices/Bluetooth/BluetoothAccess.h"
#include "OculantServices/Bluetooth/BluetoothCatalog.h"
#include "OculantServices/Bluetooth/BluetoothObserver.h"
#include "OculantServices/Bluetooth/NativeBluetoothSession.h"
#include "support/FakeRadio.h"
#include "support/ManualExecutor.h"

#include <gtest/gtest.h>

using namespace oculant;
using namespace oculant::test;

namespace {

// Dereferences the optional returned by `from`, so callers must pass an address that parses; every
// call in this file passes a lowercase colon-separated one.
BluetoothDeviceIdentity identity(std::string_view address) { return *BluetoothDeviceIdentity::from(address); }

NativeBluetoothDevice device(std::string_view address, std::string name, bool connected) {
    return NativeBluetoothDevice{identity(address), std::move(name), connected};
}

// An observer over a fake access and fake sessions, scheduling on a manual executor.
struct ObserverFixture {
    ManualClock clock;
    ManualExecutor executor{clock};
    std::shared_ptr<FakeBluetoothAuthorization> source = std::make_shared<FakeBluetoothAuthorization>();
    // The factory hands out the same fake every time, so a test can change authorization or report
    // a new state through `source` and the access sees it.
    std::shared_ptr<BluetoothAccess> access = BluetoothAccess::create([this] { return source; });
    FakeBluetoothSessions sessions;
    int changes = 0;
    // Notices are posted to the manual executor and `changes` counts each call of the last
    // callback, so a test sees a change only after `runPending`; this is what lets two signals
    // before one run count as a single change.
    std::shared_ptr<BluetoothObserver> observer = BluetoothObserver::create(
        access, [this] { return sessions.make(); },
        [this](std::function<void()> work) { executor.post(std::move(work)); }, [this] { ++changes; });

    // Runs in the body, after every member including the observer is built but before any test
    // enables it; in the status table, authorization 3 is the one under which the radio state
    // decides the status.
    ObserverFixture() { source->authorization = 3; }
    // `at` throws for an index never made, so a test that expects a second session fails instead
    // of reading past the list.
    FakeBluetoothSession& session(std::size_t index) { return *sessions.made.at(index); }
};

// A session over scripted registrations: each registration's cancellation is counted, and the
// devices and the registrations' success are set by the test.
struct SessionFixture {
    // Starts as an empty list rather than nullopt; a test resets it to make the session's reads
    // fail.
    std::optional<std::vector<NativeBluetoothDevice>> devices = std::vector<NativeBluetoothDevice>{};
    bool connectWorks = true;
    bool disconnectWorks = true;
    std::function<void()> connectHandler;
    std::map<BluetoothDeviceIdentity, std::function<void()>> disconnectHandlers;
    std::vector<BluetoothDeviceIdentity> cancelled;
    int connectCancels = 0;
    int signals = 0;
    std::shared_ptr<NativeBluetoothSession> session = NativeBluetoothSession::create(
        [this] { return devices; },
        [this](std::function<void()> handler) -> std::optional<NativeBluetoothSession::Cancel> {
            // A refused registration is reported as nullopt; otherwise the handler is kept so the
            // test can fire it, and the returned cancel adds to `connectCancels`.
            if (!connectWorks)
                return std::nullopt;
            connectHandler = std::move(handler);
            return [this] { ++connectCancels; };
        },
        [this](const BluetoothDeviceIdentity& id,
               std::function<void()> handler) -> std::optional<NativeBluetoothSession::Cancel> {
            if (!disconnectWorks)
                return std::nullopt;
            // Keyed by identity, so registering the same device again replaces its handler; the
            // cancel records which identity was let go.
            disconnectHandlers[id] = std::move(handler);
            return [this, id] { cancelled.push_back(id); };
        });
};

} // namespace

TEST(BluetoothStatus, CombinesAuthorizationAndState) {
    struct Case {
        std::int64_t authorization, state;
        BluetoothStatus status;
    };
    const std::vector<Case> cases{
        {0, 5, BluetoothStatus::notDetermined}, {1, 5, BluetoothStatus::restricted},
        {2, 5, BluetoothStatus::denied},        {7, 5, BluetoothStatus::denied},
        {3, 0, BluetoothStatus::unknown},       {3, 1, BluetoothStatus::resetting},
        {3, 2, BluetoothStatus::unsupported},   {3, 3, BluetoothStatus::denied},
        {3, 4, BluetoothStatus::poweredOff},    {3, 5, BluetoothStatus::poweredOn},
        {3, 6, BluetoothStatus::unknown},       {1, 0, BluetoothStatus::restricted},
    };
    // Each case is checked with its inputs printed on failure. An unlisted authorization such as 7
    // gives denied, and authorization 1 with state 0 still gives restricted, so a refused or
    // restricted authorization wins over any state.
    for (const auto& c : cases)
        EXPECT_EQ(bluetoothStatus(c.authorization, c.state), c.status) << c.authorization << " " << c.state;
}

// The manager follows the observer count: refresh alone makes none, the first observe makes one,
// and only the last cancel destroys it.
TEST(BluetoothAccess, TheCentralManagerLivesOnlyWhileObserved) {
    auto source = std::make_shared<FakeBluetoothAuthorization>();
    source->authorization = 3;
    auto access = BluetoothAccess::create([&] { return source; });
    access->refresh();
    EXPECT_FALSE(source->manager);
    EXPECT_EQ(access->status(), BluetoothStatus::unknown); // allowed, no manager to report a state

    int told = 0;
    auto first = access->observe([&] { ++told; });
    auto second = access->observe([] {});
    EXPECT_TRUE(source->manager);
    EXPECT_EQ(access->status(), BluetoothStatus::poweredOn);
    // The first observer has been told once by the time the second observe returns.
    EXPECT_EQ(told, 1);
    first();
    EXPECT_TRUE(source->manager) << "another observer remains";
    second();
    // A second call of the same cancel has no further effect, so the manager goes away only
    // because both observers are gone.
    second();
    EXPECT_FALSE(source->manager);
    auto again = access->observe([] {});
    EXPECT_TRUE(source->manager);
    // `managersMade` reaching 2 shows the manager after `again` is a new one, not the first kept
    // alive.
    EXPECT_EQ(source->managersMade, 2);

    // A refusal while observed drops the manager.
    source->report(2, 5);
    EXPECT_FALSE(source->manager);
    EXPECT_EQ(access->status(), BluetoothStatus::denied);
    again();
}

// With the fake's default authorization a second request reuses the manager the first made; with
// authorization 2, which the table maps to denied, a request makes nothing and is not recorded as
// requested.
TEST(BluetoothAccess, ARequestMakesTheManagerOnceAndOnlyWhileUndecided) {
    auto source = std::make_shared<FakeBluetoothAuthorization>();
    auto access = BluetoothAccess::create([&] { return source; });
    access->request();
    access->request();
    EXPECT_EQ(source->managersMade, 1);

    auto decided = std::make_shared<FakeBluetoothAuthorization>();
    decided->authorization = 2;
    auto other = BluetoothAccess::create([&] { return decided; });
    other->request();
    EXPECT_EQ(decided->managersMade, 0);
    EXPECT_FALSE(other->requested());
}

// Raw entries are cleaned: addresses are normalised to lowercase colon form, so the dashed
// upper-case entry becomes aa:bb:cc:dd:ee:10; names are trimmed; blank or missing names become
// "Bluetooth device"; a 300-character name is cut to 255; and the entries with no usable identity
// are dropped.
TEST(BluetoothCatalog, NamesIdentitiesAndOrder) {
    const std::string longName(300, 'n');
    const std::vector<SimulatedBluetooth::Device> paired{
        {"AA-BB-CC-DD-EE-10", std::string("Speakers 10"), false},
        {"aa:bb:cc:dd:ee:02", std::string("  Speakers 2 \n"), true},
        {"aa:bb:cc:dd:ee:03", std::string(" \t "), false},
        {"aa:bb:cc:dd:ee:04", std::nullopt, false},
        {"aa:bb:cc:dd:ee:05", longName, false},
        {"not an address", std::string("Keyboard"), true},
        {"00:00:00:00:00:00", std::string("Null"), true},
        // The same device twice: the later entry wins.
        {"AA:BB:CC:DD:EE:06", std::string("Mouse (old)"), false},
        {"aa:bb:cc:dd:ee:06", std::string("Mouse"), true},
    };
    // Sorted by name with numbers compared by value, so "Speakers 2" precedes "Speakers 10" though
    // '1' sorts before '2' character by character; the two unnamed devices, 03 and 04, share a
    // name and appear in address order.
    const std::vector<NativeBluetoothDevice> expected{
        device("aa:bb:cc:dd:ee:03", "Bluetooth device", false),
        device("aa:bb:cc:dd:ee:04", "Bluetooth device", false),
        device("aa:bb:cc:dd:ee:06", "Mouse", true),
        device("aa:bb:cc:dd:ee:05", std::string(255, 'n'), false),
        device("aa:bb:cc:dd:ee:02", "Speakers 2", true),
        device("aa:bb:cc:dd:ee:10", "Speakers 10", false),
    };
    EXPECT_EQ(BluetoothCatalog::devices(paired, UserEnvironment{}), expected);
}

TEST(NativeBluetoothSession, RegistersDisconnectsOnlyForConnectedDevices) {
    SessionFixture f;
    f.devices = std::vector{device("aa:bb:cc:dd:ee:01", "Headphones", true),
                            device("aa:bb:cc:dd:ee:02", "Keyboard", false)};
    // Only the connected headphones get a disconnect registration at start; firing the connect
    // handler and that disconnect handler each signal once, giving 2.
    f.session->start([&] { ++f.signals; });
    EXPECT_EQ(f.session->disconnectRegistrations(), 1u);
    EXPECT_TRUE(f.disconnectHandlers.contains(identity("aa:bb:cc:dd:ee:01")));
    f.connectHandler();
    f.disconnectHandlers.at(identity("aa:bb:cc:dd:ee:01"))();
    EXPECT_EQ(f.signals, 2);

    // The headphones left, the keyboard came: the registrations follow the next read.
    f.devices = std::vector{device("aa:bb:cc:dd:ee:01", "Headphones", false),
                            device("aa:bb:cc:dd:ee:02", "Keyboard", true)};
    // Read fetches the devices again and reconciles the registrations: the headphones' one is
    // cancelled and the keyboard gets one, so the count stays 1.
    EXPECT_EQ(f.session->read(), f.devices);
    EXPECT_EQ(f.cancelled, std::vector{identity("aa:bb:cc:dd:ee:01")});
    EXPECT_EQ(f.session->disconnectRegistrations(), 1u);

    // A disconnect registration that fails makes the read give nothing.
    f.disconnectWorks = false;
    f.devices->push_back(device("aa:bb:cc:dd:ee:03", "Mouse", true));
    // The mouse needs a new registration, and its refusal turns the whole read into nullopt
    // instead of a partial list.
    EXPECT_EQ(f.session->read(), std::nullopt);

    // After a stop, notices of its registrations reach nothing.
    const auto connect = f.connectHandler;
    // Stop cancels the connect registration once; the copied handler `connect` still runs
    // afterwards but no longer reaches `signals`.
    f.session->stop();
    EXPECT_EQ(f.connectCancels, 1);
    connect();
    EXPECT_EQ(f.signals, 2);
    EXPECT_EQ(f.session->read(), std::nullopt);
}

TEST(NativeBluetoothSession, FailsToStartWithoutRegistrationOrFirstRead) {
    // Both ways of failing share a first read of nullopt; `connectCancels` is 1 only in the pass
    // where a registration was granted and so has something to cancel.
    for (const bool connectWorks : {false, true}) {
        SessionFixture f;
        f.connectWorks = connectWorks;
        f.devices.reset();
        try {
            f.session->start([] {});
            ADD_FAILURE() << "started";
        } catch (const InputError& error) {
            EXPECT_EQ(error.text(), "Bluetooth device monitoring isn't available. Check access and try again.");
        }
        EXPECT_EQ(f.connectCancels, connectWorks ? 1 : 0) << "a failed start cancels its registration";
    }
}

TEST(BluetoothObserver, FollowsTheRadioAndCoalescesNotices) {
    ObserverFixture f;
    f.sessions.devices = std::vector{device("aa:bb:cc:dd:ee:01", "Headphones", true),
                                     device("aa:bb:cc:dd:ee:02", "Keyboard", false)};
    f.observer->setEnabled(true);
    // The second call finds the session already there and makes no other.
    f.observer->setEnabled(true);
    ASSERT_EQ(f.sessions.made.size(), 1u) << "enabling twice keeps one session";
    EXPECT_TRUE(f.session(0).started);
    // Read gives only identities of connected devices, so the disconnected keyboard is absent.
    EXPECT_EQ(f.observer->read(), std::set{identity("aa:bb:cc:dd:ee:01")});
    f.executor.runPending(); // the access change of the first enable
    f.changes = 0;

    // Two device events before the scheduled task runs give one change.
    f.session(0).signal();
    f.session(0).signal();
    f.executor.runPending();
    EXPECT_EQ(f.changes, 1);

    // The radio goes off: the session stops at once, and the change is told.
    f.source->report(3, 4);
    EXPECT_FALSE(f.session(0).started);
    EXPECT_FALSE(f.observer->hasSession());
    EXPECT_EQ(f.observer->read(), std::nullopt);
    f.executor.runPending();
    EXPECT_EQ(f.changes, 2);
    // A late notice of the stopped session never reaches `changed`.
    f.session(0).signal();
    f.executor.runPending();
    EXPECT_EQ(f.changes, 2);

    // On again: a new session, then the notice.
    f.source->report(3, 5);
    // State 5 under authorization 3 is poweredOn in the table, so the second session is made and
    // started at once, before any task runs; the change notice waits for `runPending`.
    ASSERT_EQ(f.sessions.made.size(), 2u);
    EXPECT_TRUE(f.session(1).started);
    f.executor.runPending();
    EXPECT_EQ(f.changes, 3);

    // Stop behaves like the radio going off: the session stops at once and its later signals reach
    // nothing.
    f.observer->stop();
    EXPECT_FALSE(f.session(1).started);
    EXPECT_EQ(f.observer->read(), std::nullopt);
    f.session(1).signal();
    f.executor.runPending();
    EXPECT_EQ(f.changes, 3);
}

TEST(BluetoothObserver, AFailedStartIsTriedAgainAtTheNextSynchronisation) {
    ObserverFixture f;
    f.sessions.failStarts = true;
    // A session whose start fails is not kept: no made session is left started and read gives
    // nullopt.
    f.observer->setEnabled(true);
    EXPECT_FALSE(f.observer->hasSession());
    EXPECT_EQ(f.observer->read(), std::nullopt);
    for (const auto& session : f.sessions.made)
        EXPECT_FALSE(session->started);
    const auto tried = f.sessions.made.size();
    f.sessions.failStarts = false;
    // The same enabled value again still synchronises, and this time exactly one more session is
    // made.
    f.observer->setEnabled(true);
    EXPECT_TRUE(f.observer->hasSession());
    EXPECT_EQ(f.sessions.made.size(), tried + 1);
}

TEST(BluetoothObserver, ANoticePendingWhenANewSessionStartsIsNotLost) {
    ObserverFixture f;
    // State 4 under authorization 3 is poweredOff in the table, so enabling makes no session and
    // only schedules the access change that `runPending` drains.
    f.source->state = 4;
    f.observer->setEnabled(true);
    f.executor.runPending();
    f.changes = 0;
    // A change is scheduled; before it runs the radio comes on and a session starts under a new
    // generation, which drops the scheduled one. Notices must still be told afterwards.
    f.source->report(3, 0);
    f.source->report(3, 5);
    f.executor.runPending();
    ASSERT_TRUE(f.observer->hasSession());
    // Taken after the drain, so the check below counts only the notice of the new session's
    // signal.
    const int afterStart = f.changes;
    f.session(0).signal();
    f.executor.runPending();
    EXPECT_EQ(f.changes, afterStart + 1);
}

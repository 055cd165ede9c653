#include "OculantCore/ClosedLid/Power/CancellationError.h"
#include "OculantCore/ClosedLid/Power/ClosedLidPowerError.h"
#include "OculantCore/ClosedLid/Session/ClosedLidSessionError.h"
#include "OculantCore/ClosedLid/Session/ClosedLidSessionGuard.h"
#include "OculantPlatform/Foundation/Files.h"
#include "OculantPlatform/Processes/ProcessStartTime.h"

#include "OculantCore/ClosedLid/ClosedLidTestSupport.h"
#include "support/FakeClosedLidPower.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <functional>
#include <stdexcept>

using namespace oculant;
using test::FakeClosedLidPower;
using Recovery = ClosedLidSessionGuard::Recovery;
using Kind = ClosedLidSessionGuard::Recovery::Kind;

namespace {

constexpr std::int32_t ownPID = 4242;
constexpr std::int64_t ownStart = 1'772'950'000'123'456;
const UUID earlierGeneration = *UUID::parse("5B3C1E2A-9F4D-4C8B-A1E7-0D6F2B9C3A45");

// A guard over a fake power controller, on a fresh state directory, with a manual clock. Its own
// start time is `ownStart`; any other pid's is the real one, so markers can name real processes.
// Marker writes fail with `markerWriteError` while it is not 0; the last watchdog launched runs
// until `watchdogRuns` is set false.
struct GuardFixture {
    test::TempDir scratch;
    std::shared_ptr<FakeClosedLidPower> power = std::make_shared<FakeClosedLidPower>();
    int markerWriteError = 0;
    int heartbeatWriteError = 0;
    bool lockUnusable = false; // no lock file can be had, nor the state folder repaired
    std::unique_ptr<ClosedLidFileLock> heldElsewhere;
    ClosedLidMarkerStore store = [this] {
        ClosedLidMarkerStore made = ClosedLidMarkerStore::inDirectory(scratch / "state");
        made.markerWriter = [this](const std::filesystem::path& path, std::string_view text) {
            if (markerWriteError != 0)
                throw FileError(FileError::Kind::system, markerWriteError, "Write marker: failed");
            writeFileAtomically(path, text);
        };
        made.heartbeatWriter = [this](const std::filesystem::path& path, std::string_view text) {
            if (heartbeatWriteError != 0)
                throw FileError(FileError::Kind::system, heartbeatWriteError, "Write heartbeat: failed");
            writeFileAtomically(path, text);
        };
        made.lockTaker = [this, lockFile = made.lockFile()](double timeout, double retry, std::stop_token stop) {
            if (lockUnusable)
                throw ClosedLidSessionError(ClosedLidSessionError::Code::stateFolderUnusable);
            return ClosedLidFileLock::acquire(lockFile, timeout, retry, std::move(stop));
        };
        return made;
    }();
    Date now{800'000'000};
    std::optional<std::int64_t> ownStartMicros = ownStart;
    std::vector<ClosedLidWatchdogLaunch> launches;
    bool launchFails = false;
    bool watchdogRuns = false;
    ClosedLidSessionGuard guard{power,
                                store,
                                ownPID,
                                [this](std::int32_t pid) {
                                    return pid == ownPID ? ownStartMicros : ProcessStartTime::micros(pid);
                                },
                                [this] { return now; },
                                [this](const ClosedLidWatchdogLaunch& launch) {
                                    if (launchFails)
                                        throw std::runtime_error("The watchdog couldn't start.");
                                    launches.push_back(launch);
                                    watchdogRuns = true;
                                },
                                ClosedLidSessionGuard::defaultHeartbeatInterval,
                                {},
                                [this] { return watchdogRuns; },
                                0.2};

    std::optional<std::string> heartbeat() const { return store.readHeartbeat(); }
    std::string beatLine(std::uint64_t count, Date at) const {
        return ClosedLidMarkerStore::heartbeatLine(store.read()->generation, count, at);
    }
    // A marker of an earlier run, by the process `pid` started at `start`, and its heartbeat.
    void leaveEarlierSession(std::int32_t pid, std::int64_t start) const {
        store.write({pid, start, earlierGeneration, Date{799'000'000}});
        store.writeHeartbeat(earlierGeneration, 7, Date{799'000'000});
    }
};

// A process that has ended (reaped), and its pid and start time while it ran.
struct EndedProcess {
    std::int32_t pid = 0;
    std::int64_t start = 0;
};
EndedProcess endedProcess() {
    test::Subprocess child("/bin/sleep", {"30"}, test::environmentWith({}));
    const auto start = ProcessStartTime::micros(child.pid());
    EXPECT_TRUE(start.has_value());
    child.signal(SIGKILL);
    EXPECT_TRUE(child.wait(30).has_value());
    return {child.pid(), start.value_or(0)};
}

} // namespace

TEST(ClosedLidSessionGuard, CrashRecoveryTable) {
    test::Subprocess live("/bin/sleep", {"300"}, test::environmentWith({}));
    const auto liveStart = ProcessStartTime::micros(live.pid());
    ASSERT_TRUE(liveStart.has_value());
    const EndedProcess ended = endedProcess();

    enum class Leftover { none, damaged, damagedBesideBeat, beatAlone, liveOwner, endedOwner, reusedPID };
    struct Case {
        const char* name;
        Leftover leftover;
        std::function<void(GuardFixture&)> arrange;
        Recovery recovery;
        std::vector<std::string> commands; // for one setSleepDisabled(false)
        std::optional<std::string> thrown; // its error's description
        bool markerStays;
    };
    const std::string busy = "Closed-lid state is busy. Try again.";
    const std::string mismatch = "macOS didn't confirm the requested power setting.";
    const std::string denied = "Closed-lid permission isn't available. Set it up again to continue.";
    const auto noChange = [](GuardFixture&) {};
    // Sleep reads off (the earlier run left it so) unless a case says otherwise; once the revert
    // confirms sleep on, the request's own turning on needs no command. Without an earlier
    // session the first turning on is sent whatever sleep reads: it shows the permission works.
    const std::vector<Case> cases{
        {"no marker", Leftover::none, noChange, {Kind::clean, {}}, {"0"}, std::nullopt, false},
        {"damaged marker", Leftover::damaged, noChange, {Kind::clean, {}}, {"0"}, std::nullopt, true},
        // Beside a heartbeat of this program's, a marker that no longer reads is an earlier run's
        // session all the same, not another program's setting.
        {"damaged marker beside a beat", Leftover::damagedBesideBeat, noChange, {Kind::reverted, {}}, {"0"},
         std::nullopt, false},
        // A beat of this program's without any marker, beside sleep that reads off, is an earlier
        // run's session too; beside sleep that reads on it leaves nothing to restore.
        {"a beat without a marker", Leftover::beatAlone, noChange, {Kind::reverted, {}}, {"0"}, std::nullopt,
         false},
        {"a beat without a marker, sleep on", Leftover::beatAlone,
         [](GuardFixture& f) { f.power->setSetting({false, false}); }, {Kind::clean, {}}, {"0"}, std::nullopt,
         false},
        // Only a readback: the other run's session is not this guard's to end.
        {"owner alive", Leftover::liveOwner, noChange, {Kind::activeElsewhere, {}}, {}, std::nullopt, true},
        {"owner ended", Leftover::endedOwner, noChange, {Kind::reverted, {}}, {"0"}, std::nullopt, false},
        {"pid now another program's", Leftover::reusedPID, noChange, {Kind::reverted, {}}, {"0"}, std::nullopt,
         false},
        // Sleep already reads on (turned back on by hand): the marker goes without a command,
        // which the permission might no longer allow.
        {"owner ended, sleep on again", Leftover::endedOwner,
         [](GuardFixture& f) { f.power->setSetting({false, false}); }, {Kind::reverted, {}}, {}, std::nullopt,
         false},
        {"lock held elsewhere", Leftover::endedOwner, [](GuardFixture& f) { f.heldElsewhere = f.store.acquireLock(); },
         Recovery::failed(busy), {}, busy, true},
        // A folder where the lock file goes is no one's lock: a lock file takes its place.
        {"a folder at the lock file's path", Leftover::endedOwner,
         [](GuardFixture& f) { std::filesystem::create_directories(f.store.lockFile()); }, {Kind::reverted, {}},
         {"0"}, std::nullopt, false},
        // Where no lock file can be had at all, turning sleep back on goes ahead without one.
        {"no lock file can be had", Leftover::endedOwner, [](GuardFixture& f) { f.lockUnusable = true; },
         {Kind::reverted, {}}, {"0"}, std::nullopt, false},
        {"revert refused", Leftover::endedOwner,
         [](GuardFixture& f) {
             f.power->failNext(ClosedLidPowerError(ClosedLidPowerError::Code::permissionUnavailable));
         },
         Recovery::failed(denied), {"0"}, denied, true},
        {"revert unconfirmed", Leftover::endedOwner,
         [](GuardFixture& f) {
             f.power->setSetting({true, true});
             f.power->setConfirms(false);
         },
         Recovery::failed(mismatch), {"0"}, mismatch, true},
    };

    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        GuardFixture f;
        switch (c.leftover) {
        case Leftover::none:
            break;
        case Leftover::damaged:
            test::writeFile(f.store.file, "{\"pid\":");
            break;
        case Leftover::damagedBesideBeat:
            f.leaveEarlierSession(ended.pid, ended.start);
            test::writeFile(f.store.file, "garbage{");
            break;
        case Leftover::beatAlone:
            f.leaveEarlierSession(ended.pid, ended.start);
            std::filesystem::remove(f.store.file);
            break;
        case Leftover::liveOwner:
            f.leaveEarlierSession(live.pid(), *liveStart);
            break;
        case Leftover::endedOwner:
            f.leaveEarlierSession(ended.pid, ended.start);
            break;
        case Leftover::reusedPID:
            f.leaveEarlierSession(live.pid(), *liveStart - 1'000'000);
            break;
        }
        if (c.leftover != Leftover::none && c.leftover != Leftover::damaged)
            f.power->setSetting({true, true});
        c.arrange(f);
        EXPECT_EQ(f.guard.recovery(), (Recovery{Kind::notChecked, {}}));

        std::optional<std::string> thrown;
        try {
            (void)f.guard.setSleepDisabled(false);
        } catch (const std::exception& error) {
            thrown = error.what();
        }
        EXPECT_EQ(thrown, c.thrown);
        EXPECT_EQ(f.guard.recovery(), c.recovery);
        EXPECT_EQ(f.power->commands(), c.commands);
        EXPECT_EQ(std::filesystem::exists(f.store.file), c.markerStays);
        if (c.leftover != Leftover::none && c.leftover != Leftover::damaged) {
            EXPECT_EQ(f.heartbeat().has_value(), c.markerStays);
        }
        f.heldElsewhere.reset();
        f.lockUnusable = false;

        // Unsettled outcomes look again at the next request; settled ones never do.
        const bool settles = c.recovery.kind == Kind::clean || c.recovery.kind == Kind::reverted;
        f.leaveEarlierSession(ended.pid, ended.start);
        f.power->setConfirms(true);
        f.power->setSetting({true, true});
        std::filesystem::remove_all(f.store.lockFile());
        const auto before = f.power->commands().size();
        (void)f.guard.setSleepDisabled(false);
        EXPECT_EQ(f.guard.recovery().kind, settles ? c.recovery.kind : Kind::reverted);
        // A settled guard sends only the request's own command and leaves the marker; an
        // unsettled one reverts the earlier session (its marker goes) and needs nothing more.
        EXPECT_EQ(f.power->commands().size() - before, 1u);
        EXPECT_EQ(std::filesystem::exists(f.store.file), settles);
    }
    live.signal(SIGKILL);
}

TEST(ClosedLidSessionGuard, EnableStartsASessionAndBeatsAtItsInterval) {
    GuardFixture f;
    f.guard.beat();
    EXPECT_FALSE(f.heartbeat()) << "no session, no beat";

    EXPECT_TRUE(f.guard.setSleepDisabled(true).confirmedEnabled());
    const auto marker = f.store.read();
    ASSERT_TRUE(marker);
    EXPECT_EQ(marker->pid, ownPID);
    EXPECT_EQ(marker->processStartMicros, ownStart);
    EXPECT_EQ(marker->enabledAt, f.now);
    ASSERT_EQ(f.launches.size(), 1u);
    // The session is named by its first generation.
    EXPECT_EQ(f.launches[0], (ClosedLidWatchdogLaunch{.pid = ownPID,
                                                      .marker = f.store.file,
                                                      .generation = marker->generation,
                                                      .session = marker->generation}));
    const Date enabledAt = f.now;
    EXPECT_EQ(f.heartbeat(), f.beatLine(1, enabledAt));

    f.now = enabledAt.adding(3);
    f.guard.beat();
    EXPECT_EQ(f.heartbeat(), f.beatLine(1, enabledAt));
    f.now = enabledAt.adding(10);
    f.guard.beat();
    EXPECT_EQ(f.heartbeat(), f.beatLine(2, f.now));
    // A clock that moved backwards gets a beat at once.
    f.now = enabledAt.adding(5);
    f.guard.beat();
    EXPECT_EQ(f.heartbeat(), f.beatLine(3, f.now));

    // A second enable in the same session only repeats the power command.
    EXPECT_TRUE(f.guard.setSleepDisabled(true).confirmedEnabled());
    EXPECT_EQ(f.store.read(), marker);
    EXPECT_EQ(f.launches.size(), 1u);
    EXPECT_EQ(f.power->commands(), (std::vector<std::string>{"1", "1"}));

    // Turning sleep back on, confirmed, ends the session and its files.
    EXPECT_TRUE(f.guard.setSleepDisabled(false).confirmedDisabled());
    EXPECT_FALSE(f.store.read());
    EXPECT_FALSE(f.heartbeat());
    f.guard.beat();
    EXPECT_FALSE(f.heartbeat());
}

TEST(ClosedLidSessionGuard, AMarkerTakenAwayEndsTheSessionOnce) {
    GuardFixture f;
    (void)f.guard.setSleepDisabled(true);
    const UUID first = f.store.read()->generation;
    f.store.clear(first); // the watchdog reverted while this process did not respond

    EXPECT_EQ(test::errorOf<ClosedLidSessionError>([&] { (void)f.guard.setSleepDisabled(true); }),
              ClosedLidSessionError(ClosedLidSessionError::Code::revertedWhileUnresponsive));
    EXPECT_FALSE(f.heartbeat());
    EXPECT_EQ(f.power->commands(), (std::vector<std::string>{"1"}));

    (void)f.guard.setSleepDisabled(true);
    ASSERT_TRUE(f.store.read());
    EXPECT_NE(f.store.read()->generation, first);
    EXPECT_EQ(f.heartbeat(), f.beatLine(1, f.now)) << "a new session counts from 1";
    ASSERT_EQ(f.launches.size(), 2u);
    EXPECT_EQ(f.launches[1].session, f.store.read()->generation) << "its watchdog guards a new session";
    EXPECT_NE(f.launches[1].session, f.launches[0].session);
}

// The session is the guard's, not its marker's: a beat that finds the marker gone, damaged or
// another's, or the watchdog gone, while sleep is off, writes the marker again under a new
// generation and starts a watchdog for it. Sleep that reads on was turned back on by the watchdog,
// which turning it off again finds.
TEST(ClosedLidSessionGuard, ABeatGuardsTheSessionAgainWhenItsMarkerOrWatchdogIsGone) {
    struct Case {
        const char* name;
        std::function<void(GuardFixture&)> lose;
        bool sleepOn; // the watchdog reverted
    };
    const auto removeMarker = [](GuardFixture& f) { std::filesystem::remove(f.store.file); };
    const std::vector<Case> cases{
        {"marker removed", removeMarker, false},
        {"state folder removed", [](GuardFixture& f) { std::filesystem::remove_all(f.store.file.parent_path()); },
         false},
        {"a folder where the lock file was",
         [](GuardFixture& f) {
             std::filesystem::remove(f.store.file);
             std::filesystem::remove(f.store.lockFile());
             std::filesystem::create_directories(f.store.lockFile());
         },
         false},
        {"marker overwritten", [](GuardFixture& f) { test::writeFile(f.store.file, "garbage{"); }, false},
        {"another session's marker",
         [](GuardFixture& f) { f.store.write({ownPID, ownStart, earlierGeneration, Date{799'000'000}}); }, false},
        {"watchdog gone", [](GuardFixture& f) { f.watchdogRuns = false; }, false},
        {"reverted by the watchdog", removeMarker, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        GuardFixture f;
        (void)f.guard.setSleepDisabled(true);
        const auto first = f.store.read();
        ASSERT_TRUE(first);
        c.lose(f);
        if (c.sleepOn)
            f.power->setSetting({false, false});
        const auto heartbeat = f.heartbeat();
        f.now = f.now.adding(1); // before the next heartbeat is due

        EXPECT_EQ(f.guard.beat(), std::nullopt);
        if (c.sleepOn) {
            EXPECT_FALSE(f.store.read());
            EXPECT_EQ(f.launches.size(), 1u);
            EXPECT_EQ(f.heartbeat(), heartbeat) << "no beat once the session has been reverted";
            EXPECT_EQ(test::errorOf<ClosedLidSessionError>([&] { (void)f.guard.setSleepDisabled(true); }),
                      ClosedLidSessionError(ClosedLidSessionError::Code::revertedWhileUnresponsive));
            continue;
        }
        const auto again = f.store.read();
        ASSERT_TRUE(again);
        EXPECT_NE(again->generation, first->generation);
        ClosedLidSessionMarker expected = *first;
        expected.generation = again->generation;
        EXPECT_EQ(*again, expected);
        ASSERT_EQ(f.launches.size(), 2u);
        // Guarded again under a new generation, it is still the same session.
        EXPECT_EQ(f.launches[1], (ClosedLidWatchdogLaunch{.pid = ownPID,
                                                          .marker = f.store.file,
                                                          .generation = again->generation,
                                                          .session = first->generation}));
        EXPECT_EQ(f.heartbeat(), f.beatLine(2, f.now));

        // Guarded again: the next beats only beat.
        f.now = f.now.adding(10);
        EXPECT_EQ(f.guard.beat(), std::nullopt);
        EXPECT_EQ(f.launches.size(), 2u);
        EXPECT_EQ(f.heartbeat(), f.beatLine(3, f.now));
        EXPECT_TRUE(f.guard.setSleepDisabled(false).confirmedDisabled());
        EXPECT_FALSE(f.store.read());
        EXPECT_EQ(f.power->commands(), (std::vector<std::string>{"1", "0"}));
    }
}

// A session whose marker cannot be written again, or whose watchdog cannot be started again,
// has to end, and the beat says why.
TEST(ClosedLidSessionGuard, ABeatThatCannotGuardTheSessionSaysWhyItEnds) {
    struct Case {
        const char* name;
        std::function<void(GuardFixture&)> arrange;
        ClosedLidStopReason reason;
    };
    const std::vector<Case> cases{
        {"disk full", [](GuardFixture& f) { f.markerWriteError = ENOSPC; }, ClosedLidStopReason::diskFull},
        {"quota used up", [](GuardFixture& f) { f.markerWriteError = EDQUOT; }, ClosedLidStopReason::diskFull},
        {"another write failure", [](GuardFixture& f) { f.markerWriteError = EIO; },
         ClosedLidStopReason::stateFolderUnusable},
        {"no lock file can be had", [](GuardFixture& f) { f.lockUnusable = true; },
         ClosedLidStopReason::stateFolderUnusable},
        {"no watchdog starts", [](GuardFixture& f) { f.launchFails = true; },
         ClosedLidStopReason::watchdogUnavailable},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        GuardFixture f;
        (void)f.guard.setSleepDisabled(true);
        std::filesystem::remove(f.store.file);
        c.arrange(f);
        EXPECT_EQ(f.guard.beat(), c.reason);
        // Ending closed lid turns sleep back on, with or without a lock file.
        EXPECT_TRUE(f.guard.setSleepDisabled(false).confirmedDisabled());
        EXPECT_EQ(f.power->commands(), (std::vector<std::string>{"1", "0"}));
    }
}

TEST(ClosedLidSessionGuard, AFailedStartLeavesNoSession) {
    struct Case {
        const char* name;
        std::function<void(GuardFixture&)> arrange;
        std::vector<std::string> commands;
    };
    const std::vector<Case> cases{
        {"own start time unreadable", [](GuardFixture& f) { f.ownStartMicros.reset(); }, {}},
        {"own start time zero", [](GuardFixture& f) { f.ownStartMicros = 0; }, {}},
        {"watchdog launch fails", [](GuardFixture& f) { f.launchFails = true; }, {}},
        {"power command fails",
         [](GuardFixture& f) { f.power->failNext(ClosedLidPowerError(ClosedLidPowerError::Code::commandTimedOut)); },
         {"1"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        GuardFixture f;
        c.arrange(f);
        EXPECT_ANY_THROW((void)f.guard.setSleepDisabled(true));
        EXPECT_FALSE(std::filesystem::exists(f.store.file));
        EXPECT_FALSE(f.heartbeat());
        EXPECT_EQ(f.power->commands(), c.commands);
        f.guard.beat();
        EXPECT_FALSE(f.heartbeat()) << "no session is left to beat";
    }

    // A power failure in a session that already existed keeps it.
    GuardFixture f;
    (void)f.guard.setSleepDisabled(true);
    const auto marker = f.store.read();
    f.power->failNext(ClosedLidPowerError(ClosedLidPowerError::Code::commandTimedOut));
    EXPECT_ANY_THROW((void)f.guard.setSleepDisabled(true));
    EXPECT_EQ(f.store.read(), marker);
    EXPECT_TRUE(f.heartbeat());
}

// A first power command that changed the setting and then failed: sleep is turned back on, and
// confirmed, before the session's files go; while it cannot be, the session stays for the next
// request to end.
TEST(ClosedLidSessionGuard, AFailedFirstCommandEndsTheSessionOnlyWithSleepOnAgain) {
    const ClosedLidPowerError mismatch(ClosedLidPowerError::Code::readbackMismatch);
    const ClosedLidPowerError timedOut(ClosedLidPowerError::Code::commandTimedOut);
    const ClosedLidPowerError refused(ClosedLidPowerError::Code::permissionUnavailable);
    {
        SCOPED_TRACE("the live value changed, the stored one did not");
        GuardFixture f;
        f.power->setStuck(true);
        EXPECT_EQ(test::errorOf<ClosedLidPowerError>([&] { (void)f.guard.setSleepDisabled(true); }), mismatch);
        EXPECT_EQ(f.power->commands(), (std::vector<std::string>{"1", "0"}));
        EXPECT_TRUE(f.power->readback().confirmedDisabled());
        EXPECT_FALSE(std::filesystem::exists(f.store.file));
        EXPECT_FALSE(f.heartbeat());

        // With the setting working again the next enable starts a new session, and turning
        // sleep back on ends it: nothing is left that reads as another program's.
        f.power->setStuck(false);
        EXPECT_TRUE(f.guard.setSleepDisabled(true).confirmedEnabled());
        EXPECT_EQ(f.launches.size(), 2u);
        EXPECT_TRUE(f.store.read());
        EXPECT_TRUE(f.guard.setSleepDisabled(false).confirmedDisabled());
        EXPECT_FALSE(f.store.read());
        EXPECT_EQ(f.guard.recovery(), (Recovery{Kind::clean, {}}));
    }
    {
        SCOPED_TRACE("turning sleep back on fails too");
        GuardFixture f;
        f.power->failNextAfterChange(timedOut);
        f.power->failNext(refused);
        EXPECT_EQ(test::errorOf<ClosedLidPowerError>([&] { (void)f.guard.setSleepDisabled(true); }), timedOut);
        EXPECT_EQ(f.power->commands(), (std::vector<std::string>{"1", "0"}));
        EXPECT_EQ(f.power->readback(), (ClosedLidReadback{true, true}));
        const auto marker = f.store.read();
        ASSERT_TRUE(marker) << "sleep is off because of this session";
        EXPECT_EQ(marker->generation, f.launches.at(0).generation);
        EXPECT_TRUE(f.heartbeat());

        // The retry of turning sleep back on ends the session once it is confirmed.
        EXPECT_TRUE(f.guard.setSleepDisabled(false).confirmedDisabled());
        EXPECT_EQ(f.power->commands(), (std::vector<std::string>{"1", "0", "0"}));
        EXPECT_FALSE(f.store.read());
        EXPECT_FALSE(f.heartbeat());
        EXPECT_EQ(f.guard.recovery(), (Recovery{Kind::clean, {}}));
    }
    {
        SCOPED_TRACE("the caller stopped waiting");
        GuardFixture f;
        f.power->failNextAfterChange(std::make_exception_ptr(CancellationError()));
        EXPECT_TRUE(test::errorOf<CancellationError>([&] { (void)f.guard.setSleepDisabled(true); }));
        // The command may still be running: nothing is sent after it, and the session stays.
        EXPECT_EQ(f.power->commands(), (std::vector<std::string>{"1"}));
        EXPECT_TRUE(f.store.read());
        EXPECT_TRUE(f.heartbeat());
        EXPECT_TRUE(f.guard.setSleepDisabled(false).confirmedDisabled());
        EXPECT_FALSE(f.store.read());
    }
}

namespace {

// A power controller that runs `during` inside each command, before the fake carries it out.
class ObservedPower final : public ClosedLidPowerControlling {
  public:
    std::shared_ptr<FakeClosedLidPower> fake = std::make_shared<FakeClosedLidPower>();
    std::function<void(bool disabled)> during;

    ClosedLidReadback setSleepDisabled(bool disabled, std::stop_token stop = {}) override {
        if (during)
            during(disabled);
        return fake->setSleepDisabled(disabled, std::move(stop));
    }
    ClosedLidReadback readback() override { return fake->readback(); }
    void sleep(std::stop_token stop = {}) override { fake->sleep(std::move(stop)); }
};

} // namespace

// While a command that turns sleep off runs, the marker says so, and names the command's process
// once it has started; before the command and after it, it does not.
TEST(ClosedLidSessionGuard, TheMarkerRecordsARunningEnable) {
    using Enabling = ClosedLidSessionMarker::Enabling;
    test::TempDir scratch;
    const auto power = std::make_shared<ObservedPower>();
    const ClosedLidMarkerStore store = ClosedLidMarkerStore::inDirectory(scratch / "state");
    ClosedLidSessionGuard guard(
        power, store, ownPID,
        [](std::int32_t pid) { return pid == ownPID ? std::optional<std::int64_t>(ownStart) : ProcessStartTime::micros(pid); },
        [] { return Date{800'000'000}; }, [](const ClosedLidWatchdogLaunch&) {});
    const std::int32_t commandPID = ::getpid();
    const auto commandStart = ProcessStartTime::micros(commandPID);
    ASSERT_TRUE(commandStart.has_value());
    const Enabling named{ClosedLidSessionMarker::CommandProcess{commandPID, *commandStart}};

    std::vector<std::optional<Enabling>> seen; // before and after commandStarted, per command
    power->during = [&](bool disabled) {
        if (!disabled)
            return;
        seen.push_back(store.read().value_or(ClosedLidSessionMarker{}).enabling);
        guard.commandStarted(commandPID);
        seen.push_back(store.read().value_or(ClosedLidSessionMarker{}).enabling);
    };
    const struct {
        const char* name;
        bool fails;
    } commands[] = {{"the session's first command", false},
                    {"a later command", false},
                    {"a later command that fails", true}};
    for (const auto& command : commands) {
        SCOPED_TRACE(command.name);
        seen.clear();
        if (command.fails)
            power->fake->failNext(ClosedLidPowerError(ClosedLidPowerError::Code::commandTimedOut));
        try {
            (void)guard.setSleepDisabled(true);
        } catch (const ClosedLidPowerError&) {
            EXPECT_TRUE(command.fails);
        }
        EXPECT_EQ(seen, (std::vector<std::optional<Enabling>>{Enabling{}, named}));
        ASSERT_TRUE(store.read());
        EXPECT_EQ(store.read()->enabling, std::nullopt) << "the command has ended";
    }

    // Outside a command that turns sleep off, a started process is not recorded.
    guard.commandStarted(commandPID);
    EXPECT_EQ(store.read()->enabling, std::nullopt);
    power->during = [&](bool) { guard.commandStarted(commandPID); };
    EXPECT_TRUE(guard.setSleepDisabled(false).confirmedDisabled());
    EXPECT_FALSE(store.read());
}

// A run that ended while its command that turns sleep off still ran: the next run turns sleep on,
// keeps the marker as the record that sleep off is its own doing while that command runs, turns
// sleep on again when it lands, and lets the record go once the command has ended.
TEST(ClosedLidSessionGuard, ACrashedRunsRunningEnableStaysItsOwn) {
    test::Subprocess command("/bin/sleep", {"300"}, test::environmentWith({}));
    const auto commandStart = ProcessStartTime::micros(command.pid());
    ASSERT_TRUE(commandStart.has_value());
    const EndedProcess owner = endedProcess();

    GuardFixture f;
    ClosedLidSessionMarker earlier{owner.pid, owner.start, earlierGeneration, Date{799'000'000}};
    earlier.enabling = ClosedLidSessionMarker::Enabling{ClosedLidSessionMarker::CommandProcess{command.pid(), *commandStart}};
    f.store.write(earlier);
    f.power->setSetting({true, true});

    EXPECT_TRUE(f.guard.setSleepDisabled(false).confirmedDisabled());
    EXPECT_EQ(f.guard.recovery(), (Recovery{Kind::reverted, {}}));
    EXPECT_EQ(f.store.read(), earlier) << "the record stays while its command runs";

    // The command lands, then ends.
    f.power->setSetting({true, true});
    command.signal(SIGKILL);
    ASSERT_TRUE(command.wait(30).has_value());
    EXPECT_TRUE(f.guard.setSleepDisabled(false).confirmedDisabled());
    EXPECT_EQ(f.guard.recovery(), (Recovery{Kind::reverted, {}})) << "not another program's setting";
    EXPECT_FALSE(f.store.read());
    EXPECT_TRUE(f.power->readback().confirmedDisabled());
}

TEST(ClosedLidSessionGuard, DisableKeepsAnUnconfirmedSessionAndLeavesForeignSleepAlone) {
    GuardFixture f;
    (void)f.guard.setSleepDisabled(true);
    f.power->setConfirms(false);
    EXPECT_FALSE(f.guard.setSleepDisabled(false).confirmedDisabled());
    EXPECT_TRUE(f.store.read()) << "an unconfirmed readback keeps the marker";
    EXPECT_TRUE(f.heartbeat());
    f.power->setConfirms(true);
    EXPECT_TRUE(f.guard.setSleepDisabled(false).confirmedDisabled());
    EXPECT_FALSE(f.store.read());

    // No session, no marker, and sleep turned off by another program: no command, and the
    // caller hears whose setting it is.
    GuardFixture foreign;
    foreign.power->setSetting({true, false});
    EXPECT_EQ(test::errorOf<ClosedLidSessionError>([&] { (void)foreign.guard.setSleepDisabled(false); }),
              ClosedLidSessionError(ClosedLidSessionError::Code::foreignSleepDisabled));
    EXPECT_EQ(foreign.guard.recovery(), (Recovery{Kind::foreignSleepDisabled, {}}));
    EXPECT_TRUE(foreign.power->commands().empty());
    // Once sleep reads on again, recovery is clean and the command is sent.
    foreign.power->setSetting({false, false});
    EXPECT_TRUE(foreign.guard.setSleepDisabled(false).confirmedDisabled());
    EXPECT_EQ(foreign.guard.recovery(), (Recovery{Kind::clean, {}}));
    EXPECT_EQ(foreign.power->commands(), (std::vector<std::string>{"0"}));
    // Off again, without a marker: the request turns it on.
    foreign.power->setSetting({true, true});
    EXPECT_EQ(test::errorOf<ClosedLidSessionError>([&] { (void)foreign.guard.setSleepDisabled(false); }),
              ClosedLidSessionError(ClosedLidSessionError::Code::foreignSleepDisabled));
}

TEST(ClosedLidSessionGuard, AcknowledgingAManualRestore) {
    const EndedProcess ended = endedProcess();
    GuardFixture f;
    f.leaveEarlierSession(ended.pid, ended.start);
    f.power->setSetting({true, true});
    EXPECT_FALSE(f.guard.acknowledgeManualRestore()) << "sleep still reads off";
    EXPECT_TRUE(f.store.read());
    EXPECT_EQ(f.guard.recovery(), (Recovery{Kind::notChecked, {}}));

    f.power->setSetting({false, false});
    EXPECT_TRUE(f.guard.acknowledgeManualRestore());
    EXPECT_FALSE(f.store.read()) << "any run's marker goes";
    EXPECT_FALSE(f.heartbeat());
    EXPECT_EQ(f.guard.recovery(), (Recovery{Kind::reverted, {}}));
    EXPECT_TRUE(f.power->commands().empty());
}

// Sleep that reads on needs no command: a session turned back on by hand ends without one, and
// without a session nothing waits for a session lock that someone else holds.
TEST(ClosedLidSessionGuard, SleepThatReadsOnNeedsNoCommand) {
    const ClosedLidPowerError refused(ClosedLidPowerError::Code::permissionUnavailable);
    {
        SCOPED_TRACE("own session, sleep turned back on by hand");
        GuardFixture f;
        (void)f.guard.setSleepDisabled(true);
        f.power->setSetting({false, false});
        f.power->failNext(refused);
        EXPECT_TRUE(f.guard.setSleepDisabled(false).confirmedDisabled());
        EXPECT_EQ(f.power->commands(), (std::vector<std::string>{"1"}));
        EXPECT_FALSE(f.store.read());
        EXPECT_FALSE(f.heartbeat());
    }
    {
        SCOPED_TRACE("no session, the lock held elsewhere");
        GuardFixture f;
        (void)f.guard.setSleepDisabled(false); // recovery settles, the first command works
        const auto held = f.store.acquireLock();
        EXPECT_TRUE(f.guard.setSleepDisabled(false).confirmedDisabled());
        EXPECT_EQ(f.power->commands(), (std::vector<std::string>{"0"}));
    }
}

// Heartbeats that cannot be written for lack of space let the watchdog take this process for
// unresponsive; the enable that finds the session gone says the disk was full.
TEST(ClosedLidSessionGuard, ARevertWhileBeatsCannotBeWrittenSaysTheDiskWasFull) {
    struct Case {
        const char* name;
        int error; // of the failing heartbeat writes; 0: they succeed
        ClosedLidSessionError::Code thrown;
    };
    const std::vector<Case> cases{
        {"beats written", 0, ClosedLidSessionError::Code::revertedWhileUnresponsive},
        {"disk full", ENOSPC, ClosedLidSessionError::Code::revertedWhileDiskFull},
        {"quota used up", EDQUOT, ClosedLidSessionError::Code::revertedWhileDiskFull},
        {"another write failure", EIO, ClosedLidSessionError::Code::revertedWhileUnresponsive},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::TempDir scratch;
        auto power = std::make_shared<FakeClosedLidPower>();
        ClosedLidMarkerStore store = ClosedLidMarkerStore::inDirectory(scratch / "state");
        bool diskFull = false;
        store.heartbeatWriter = [&](const std::filesystem::path& path, std::string_view text) {
            if (diskFull)
                throw FileError(FileError::Kind::system, c.error, "Write heartbeat: failed");
            writeFileAtomically(path, text);
        };
        Date now{800'000'000};
        ClosedLidSessionGuard guard{power, store, ownPID, [](std::int32_t) { return ownStart; },
                                    [&] { return now; }, [](const ClosedLidWatchdogLaunch&) {}};
        (void)guard.setSleepDisabled(true);
        diskFull = c.error != 0;
        now = now.adding(10);
        (void)guard.beat();
        // The watchdog reverts and removes the marker, which frees enough space for a beat.
        store.clear(store.read()->generation);
        power->setSetting({false, false});
        diskFull = false;
        now = now.adding(10);
        EXPECT_EQ(guard.beat(), std::nullopt);
        EXPECT_EQ(test::errorOf<ClosedLidSessionError>([&] { (void)guard.setSleepDisabled(true); }),
                  ClosedLidSessionError(c.thrown));
    }
}

// A heartbeat that cannot be written ends closed lid at the beat that finds it, for what it is:
// the disk when it is full, the state folder otherwise. A heartbeat that no longer reads as
// written (something else in its place) is written again at the next beat, due or not.
TEST(ClosedLidSessionGuard, ABeatThatCannotBeWrittenEndsClosedLidForWhatItIs) {
    struct Case {
        const char* name;
        std::function<void(GuardFixture&)> arrange;
        double after; // seconds after the enable
        ClosedLidStopReason reason;
    };
    const std::vector<Case> cases{
        {"folder not writable", [](GuardFixture& f) { f.heartbeatWriteError = EACCES; }, 10,
         ClosedLidStopReason::stateFolderUnusable},
        {"disk full", [](GuardFixture& f) { f.heartbeatWriteError = ENOSPC; }, 10, ClosedLidStopReason::diskFull},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        GuardFixture f;
        (void)f.guard.setSleepDisabled(true);
        f.now = f.now.adding(1);
        EXPECT_EQ(f.guard.beat(), std::nullopt) << "nothing due yet";
        c.arrange(f);
        f.now = f.now.adding(c.after - 1);
        EXPECT_EQ(f.guard.beat(), c.reason);
        EXPECT_TRUE(f.guard.setSleepDisabled(false).confirmedDisabled());
        EXPECT_EQ(f.power->commands(), (std::vector<std::string>{"1", "0"}));
    }

    // A heartbeat removed is written again at once, and the session goes on.
    GuardFixture f;
    (void)f.guard.setSleepDisabled(true);
    std::filesystem::remove(f.store.heartbeatFile());
    f.now = f.now.adding(1);
    EXPECT_EQ(f.guard.beat(), std::nullopt);
    EXPECT_EQ(f.heartbeat(), f.beatLine(2, f.now));
}

// A session whose marker cannot be written does not start, and says why in words: the disk is
// full, or the state folder cannot be written; never the system's own text.
TEST(ClosedLidSessionGuard, AStartThatCannotWriteItsMarkerSaysWhyInWords) {
    const struct {
        const char* name;
        int error;
        ClosedLidSessionError::Code thrown;
    } cases[] = {
        {"disk full", ENOSPC, ClosedLidSessionError::Code::diskFull},
        {"quota used up", EDQUOT, ClosedLidSessionError::Code::diskFull},
        {"folder not writable", EACCES, ClosedLidSessionError::Code::stateFolderUnusable},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        GuardFixture f;
        f.markerWriteError = c.error;
        EXPECT_EQ(test::errorOf<ClosedLidSessionError>([&] { (void)f.guard.setSleepDisabled(true); }),
                  ClosedLidSessionError(c.thrown));
        EXPECT_TRUE(f.power->commands().empty());
        EXPECT_TRUE(f.launches.empty());
    }
    EXPECT_STREQ(ClosedLidSessionError(ClosedLidSessionError::Code::diskFull).what(),
                 "The disk is full, so closed-lid can't keep track of its session. Free some space, then try again.");
}

// What stands where a session file goes and is no file of ours (a folder, a link, a FIFO) is set
// aside and the file written, at an enable and at a beat alike: closed lid goes on, guarded.
TEST(ClosedLidSessionGuard, WhatStandsWhereASessionFileGoesIsSetAside) {
    enum class When { beforeEnable, duringSession };
    struct Case {
        const char* name;
        When when;
        std::function<std::filesystem::path(GuardFixture&)> path;
        std::function<void(const std::filesystem::path&)> place;
    };
    const auto folder = [](const std::filesystem::path& path) {
        std::filesystem::create_directories(path / "inside");
    };
    const auto link = [](const std::filesystem::path& path) {
        std::filesystem::create_directories(path.parent_path());
        std::filesystem::create_symlink(path.parent_path() / "nowhere", path);
    };
    const auto heartbeat = [](GuardFixture& f) { return f.store.heartbeatFile(); };
    const auto marker = [](GuardFixture& f) { return f.store.file; };
    const std::vector<Case> cases{
        {"a folder at the heartbeat before the enable", When::beforeEnable, heartbeat, folder},
        {"a folder at the marker before the enable", When::beforeEnable, marker, folder},
        {"a link at the heartbeat before the enable", When::beforeEnable, heartbeat, link},
        {"a folder at the heartbeat during the session", When::duringSession, heartbeat, folder},
        {"a link at the heartbeat during the session", When::duringSession, heartbeat, link},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        GuardFixture f;
        const std::filesystem::path path = c.path(f);
        if (c.when == When::beforeEnable) {
            c.place(path);
            EXPECT_TRUE(f.guard.setSleepDisabled(true).confirmedEnabled());
        } else {
            (void)f.guard.setSleepDisabled(true);
            std::filesystem::remove(path);
            c.place(path);
            f.now = f.now.adding(1);
            EXPECT_EQ(f.guard.beat(), std::nullopt) << "closed lid goes on";
        }
        EXPECT_TRUE(std::filesystem::is_regular_file(std::filesystem::symlink_status(path)));
        EXPECT_TRUE(f.store.read().has_value());
        EXPECT_TRUE(f.store.hasBeat());
        int setAside = 0;
        for (const auto& entry : std::filesystem::directory_iterator(path.parent_path()))
            setAside += entry.path().filename().string().starts_with(path.filename().string() + ".set-aside-");
        EXPECT_EQ(setAside, 1);
        EXPECT_EQ(f.launches.size(), 1u);
    }
}

// An enable whose session cannot be guarded, its first heartbeat unwritable, fails with why,
// leaving no marker, no heartbeat and no watchdog, and sends no power command.
TEST(ClosedLidSessionGuard, AnEnableWhoseHeartbeatCannotBeWrittenFails) {
    const struct {
        int error;
        ClosedLidSessionError::Code thrown;
    } cases[] = {
        {EACCES, ClosedLidSessionError::Code::stateFolderUnusable},
        {ENOSPC, ClosedLidSessionError::Code::diskFull},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.error);
        GuardFixture f;
        f.heartbeatWriteError = c.error;
        EXPECT_EQ(test::errorOf<ClosedLidSessionError>([&] { (void)f.guard.setSleepDisabled(true); }),
                  ClosedLidSessionError(c.thrown));
        EXPECT_FALSE(std::filesystem::exists(f.store.file));
        EXPECT_FALSE(std::filesystem::exists(f.store.heartbeatFile()));
        EXPECT_TRUE(f.launches.empty());
        const std::vector<std::string> commands = f.power->commands();
        EXPECT_TRUE(std::find(commands.begin(), commands.end(), "1") == commands.end());
    }
}

// A file, or a link to a folder that is gone, where the state folder was is never moved or
// replaced (a link there is the user's, and what it leads to comes back with its disk): the beat
// says closed lid has to end, and turning sleep back on goes ahead without the lock.
TEST(ClosedLidSessionGuard, WhatStandsAtTheStateFolderItselfIsNeverReplaced) {
    const struct {
        const char* name;
        std::function<void(GuardFixture&, const std::filesystem::path&)> place;
    } cases[] = {
        {"a file", [](GuardFixture&, const std::filesystem::path& folder) { test::writeFile(folder, "keep"); }},
        {"a link to nothing",
         [](GuardFixture& f, const std::filesystem::path& folder) {
             std::filesystem::create_symlink(f.scratch / "away/Oculant", folder);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        GuardFixture f;
        (void)f.guard.setSleepDisabled(true);
        const auto folder = f.store.file.parent_path();
        std::filesystem::remove_all(folder);
        c.place(f, folder);
        const auto before = std::filesystem::symlink_status(folder).type();
        f.now = f.now.adding(1);
        EXPECT_EQ(f.guard.beat(), ClosedLidStopReason::stateFolderUnusable);
        EXPECT_EQ(std::filesystem::symlink_status(folder).type(), before);
        EXPECT_EQ(f.launches.size(), 1u) << "no watchdog for a session that cannot be guarded";
        EXPECT_TRUE(f.guard.setSleepDisabled(false).confirmedDisabled());
        EXPECT_EQ(std::filesystem::symlink_status(folder).type(), before);
        for (const auto& entry : std::filesystem::directory_iterator(f.scratch.path()))
            EXPECT_EQ(entry.path().filename().string().find(".set-aside-"), std::string::npos) << entry.path();
    }
}

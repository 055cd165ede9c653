/*
 * Drives ClosedLidWatchdog::run through WatchdogFixture, whose callbacks replace the marker file,
 * the heartbeat, the owner-exit watch, the ticker, the lock, the pauses and the clock, so each
 * test decides when a poll happens and how far the clock moves. run checks the marker at start,
 * then waits on the exit watch and the ticker. A heartbeat stall or the owner's exit leads to a
 * revert that takes the lock, issues the power command "0", clears the marker and cancels both
 * watches, ending as reverted, markerGone or revertFailed. The file also covers revertBackoff,
 * HeartbeatStallTracker, sleepContinuous and the file checks in ClosedLidWatchdogCommand.
 */
#include "OculantCore/ClosedLid/Power/CancellationError.h"
#include "OculantCore/ClosedLid/Session/ClosedLidMarkerStore.h"
#include "OculantCore/ClosedLid/Power/ClosedLidPowerError.h"
#include "OculantCore/ClosedLid/Session/ClosedLidWatchdog.h"
#include "OculantCore/ClosedLid/Session/ClosedLidWatchdogCommand.h"

#include "OculantCore/ClosedLid/ClosedLidTestSupport.h"
#include "support/FakeClosedLidPower.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <mutex>
#include <thread>
#include <unistd.h>

using namespace oculant;
using test::FakeClosedLidPower;
using Outcome = ClosedLidWatchdog::Outcome;

namespace {

const UUID session = *UUID::parse("5B3C1E2A-9F4D-4C8B-A1E7-0D6F2B9C3A45");
const UUID otherSession = *UUID::parse("0D6F2B9C-3A45-4C8B-A1E7-5B3C1E2A9F4D");

// A watchdog over fakes: an in-memory marker and heartbeat, an exit watch and a ticker the test
// fires by hand, a suspending clock that moves only when told, and pauses that are only recorded.
struct WatchdogFixture {
    // Guards every field that both threads touch, since run works on the std::async thread while
    // the test calls poll and ownerExits.
    std::mutex mutex;
    std::optional<ClosedLidSessionMarker> marker = ClosedLidSessionMarker{4242, 1'000'000, session, Date{}};
    std::optional<std::string> heartbeat = "beat 1";
    // Atomic because monotonic reads it without the mutex; tests move it to set how much
    // suspending time has passed.
    std::atomic<double> suspending{0};
    std::function<void()> exitHandler;
    std::function<void()> pollHandler;
    // When set, onExit calls the handler during registration, so run sees the owner already gone
    // and reverts without any poll.
    bool ownerGoneAtOnce = false;
    bool lockFree = true;
    // Rises on each granted lock and falls when its Release runs; tests expect 0 at the end, which
    // shows every lock was given back.
    int locksHeld = 0;
    // sleep only records its seconds here and never waits, so backoff sequences are checked
    // without delay.
    std::vector<double> pauses;
    std::shared_ptr<FakeClosedLidPower> power = std::make_shared<FakeClosedLidPower>(ClosedLidReadback{true, true});
    std::stop_source stop;

    ClosedLidWatchdog watchdog() {
        ClosedLidWatchdog w;
        w.generation = session;
        w.pollInterval = 10;
        w.readMarker = [this] {
            std::lock_guard lock(mutex);
            return marker;
        };
        w.onExit = [this](std::function<void()> handler) -> ClosedLidWatchdog::Cancel {
            if (ownerGoneAtOnce) {
                handler();
                return [] {};
            }
            std::lock_guard lock(mutex);
            exitHandler = std::move(handler);
            // Cancelling clears the stored handler, which is how watching() later shows that run
            // cancelled its exit watch.
            return [this] {
                std::lock_guard inner(mutex);
                exitHandler = nullptr;
            };
        };
        w.power = power;
        // Only a marker of this session is removed, so a marker written by another session
        // survives a revert.
        w.clearMarker = [this] {
            std::lock_guard lock(mutex);
            if (marker && marker->generation == session)
                marker.reset();
        };
        w.acquireLock = [this]() -> std::optional<ClosedLidWatchdog::Release> {
            std::lock_guard lock(mutex);
            if (!lockFree)
                return std::nullopt;
            ++locksHeld;
            return [this] {
                std::lock_guard inner(mutex);
                --locksHeld;
            };
        };
        w.sleep = [this](double seconds, std::stop_token token) {
            std::lock_guard lock(mutex);
            pauses.push_back(seconds);
            // A stop requested before or during a pause comes out as CancellationError from the
            // pause itself.
            if (token.stop_requested())
                throw CancellationError();
        };
        w.readHeartbeat = [this] {
            std::lock_guard lock(mutex);
            return heartbeat;
        };
        w.monotonic = [this] { return suspending.load(); };
        w.ticker = [this](double interval, std::function<void()> handler) -> ClosedLidWatchdog::Cancel {
            // Checks that run passes pollInterval to the ticker unchanged.
            EXPECT_EQ(interval, 10);
            std::lock_guard lock(mutex);
            pollHandler = std::move(handler);
            return [this] {
                std::lock_guard inner(mutex);
                pollHandler = nullptr;
            };
        };
        return w;
    }

    // run blocks, so it goes on its own thread; the lambda captures the fixture by pointer, so the
    // fixture must outlive the future.
    std::future<Outcome> start() {
        return std::async(std::launch::async, [this, w = watchdog()] { return w.run(stop.get_token()); });
    }
    // Waits until the watch is set up, then runs one poll as the ticker would.
    void poll() {
        ASSERT_TRUE(test::waitFor(
            [&] {
                std::lock_guard lock(mutex);
                return pollHandler != nullptr;
            },
            30));
        // The handler is copied out under the lock and called after the lock is released, because
        // the poll calls readMarker and readHeartbeat, which take the same non-recursive mutex.
        std::function<void()> handler;
        {
            std::lock_guard lock(mutex);
            handler = pollHandler;
        }
        handler();
    }
    void ownerExits() {
        ASSERT_TRUE(test::waitFor(
            [&] {
                std::lock_guard lock(mutex);
                return exitHandler != nullptr;
            },
            30));
        std::function<void()> handler;
        {
            std::lock_guard lock(mutex);
            handler = exitHandler;
        }
        handler();
    }
    bool watching() {
        std::lock_guard lock(mutex);
        return pollHandler != nullptr || exitHandler != nullptr;
    }
};

// Checks the future without waiting.
bool finished(std::future<Outcome>& outcome) {
    return outcome.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
}

} // namespace

// The fixture leaves the heartbeat timeout at its default, which these numbers show is 120 on the
// suspending clock: the beat changes at 119, so 238 is only 119 later, and 239 reaches 120 and
// reverts.
TEST(ClosedLidWatchdog, AStallCountsOnlyTheSuspendingClock) {
    WatchdogFixture f;
    auto outcome = f.start();
    f.suspending = 119;
    f.poll();
    EXPECT_FALSE(finished(outcome));
    // A change of the heartbeat starts the count again; time asleep never moves this clock.
    f.heartbeat = "beat 2";
    f.poll();
    f.suspending = 119 + 119;
    f.poll();
    EXPECT_FALSE(finished(outcome));
    EXPECT_TRUE(f.power->commands().empty());

    f.suspending = 119 + 120;
    f.poll();
    // The revert sends exactly one command, clears the marker and gives back the lock.
    EXPECT_EQ(outcome.get(), Outcome::reverted);
    EXPECT_EQ(f.power->commands(), std::vector<std::string>{"0"});
    EXPECT_FALSE(f.marker);
    EXPECT_EQ(f.locksHeld, 0);
    EXPECT_FALSE(f.watching()) << "the ticker and the exit watch are cancelled";
}

// The first reading sets the baseline, a missing file counts as a reading, and a change restarts
// the count. A stall is reported once the value has stayed the same for at least the timeout: at
// 120 after 0, and at 240 after the change at 120, but not at 239.9. A nullopt timeout never
// stalls.
TEST(ClosedLidWatchdog, HeartbeatStallTracker) {
    double now = 0;
    HeartbeatStallTracker tracker(120, [&] { return now; });
    EXPECT_FALSE(tracker.isStalled(std::nullopt)) << "a missing file equals the first reading";
    now = 120;
    EXPECT_TRUE(tracker.isStalled(std::nullopt)) << "and stays missing for the timeout";
    EXPECT_FALSE(tracker.isStalled(std::string("a")));
    now = 239.9;
    EXPECT_FALSE(tracker.isStalled(std::string("a")));
    now = 240;
    EXPECT_TRUE(tracker.isStalled(std::string("a")));

    HeartbeatStallTracker off(std::nullopt, [&] { return now; });
    now = 1e9;
    EXPECT_FALSE(off.isStalled(std::nullopt));
}

TEST(ClosedLidWatchdog, FailedRevertsPauseLongerUpToFiveMinutes) {
    // The pause is 5 seconds doubled per attempt: attempts at or below 0 give 5, and anything past
    // 160 is capped at 300, since attempt 6 would be 320.
    const std::vector<std::pair<int, double>> backoff{{-1, 5}, {0, 5},   {1, 10},  {2, 20},        {3, 40},
                                                      {4, 80}, {5, 160}, {6, 300}, {7, 300}, {1 << 30, 300}};
    for (const auto& [attempt, pause] : backoff)
        EXPECT_EQ(ClosedLidWatchdog::revertBackoff(attempt), pause) << attempt;

    // Refused commands, an unconfirmed readback and a busy lock are all failed attempts.
    WatchdogFixture f;
    f.ownerGoneAtOnce = true;
    for (int i = 0; i < 5; ++i)
        f.power->failNext(ClosedLidPowerError(ClosedLidPowerError::Code::permissionUnavailable));
    std::atomic<int> attempts{0};
    auto w = f.watchdog();
    const auto sleep = w.sleep;
    // Wraps the fixture's sleep so each pause is still recorded, and uses the pause count to
    // change the fakes before the next attempt.
    w.sleep = [&](double seconds, std::stop_token token) {
        sleep(seconds, token);
        switch (++attempts) {
        case 5: // the next attempt's command runs but does not take
            f.power->setConfirms(false);
            break;
        case 6:
            f.power->setConfirms(true);
            f.lockFree = false;
            break;
        case 7:
            f.lockFree = true;
            break;
        default:
            break;
        }
    };
    // Trace: attempts 1 to 5 meet the queued errors, attempt 6 runs unconfirmed, attempt 7 finds
    // the lock busy and sends nothing, and attempt 8 succeeds. That gives seven pauses and seven
    // commands, so refused commands are recorded too.
    EXPECT_EQ(w.run(), Outcome::reverted);
    EXPECT_EQ(f.pauses, (std::vector<double>{5, 10, 20, 40, 80, 160, 300}));
    EXPECT_EQ(f.power->commands().size(), 7u) << "no command while the lock was busy";
    EXPECT_FALSE(f.marker);
    EXPECT_EQ(f.locksHeld, 0);
}

TEST(ClosedLidWatchdog, EndsWithoutACommandWhenTheMarkerIsGoneOrReplaced) {
    struct Case {
        const char* name;
        std::function<void(WatchdogFixture&)> change;
        // True when the change is made before run, which then returns without any poll.
        bool atStart;
        int polls = 1; // after the change, until the watch ends
    };
    const std::vector<Case> cases{
        {"no marker at start", [](WatchdogFixture& f) { f.marker.reset(); }, true},
        {"another session's marker at start", [](WatchdogFixture& f) { f.marker->generation = otherSession; }, true},
        {"a start time of 0", [](WatchdogFixture& f) { f.marker->processStartMicros = 0; }, true},
        // The owner ends its session by removing the marker, then the heartbeat: a few polls
        // that find neither.
        {"removed by the owner",
         [](WatchdogFixture& f) {
             f.marker.reset();
             f.heartbeat.reset();
         },
         false, ClosedLidWatchdog::markerGraceTicks + 1},
        {"replaced by another session", [](WatchdogFixture& f) { f.marker->generation = otherSession; }, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        WatchdogFixture f;
        if (c.atStart) {
            c.change(f);
            EXPECT_EQ(f.watchdog().run(), Outcome::markerGone);
        } else {
            auto outcome = f.start();
            f.poll();
            EXPECT_FALSE(finished(outcome));
            {
                std::lock_guard lock(f.mutex);
                // The change runs under the mutex because the watchdog thread may read the marker
                // at the same moment.
                c.change(f);
            }
            // With polls at 1 this loop does nothing, and the first poll after the change ends
            // run; the owner-removal case first passes markerGraceTicks polls that must not end
            // it.
            for (int poll = 1; poll < c.polls; ++poll) {
                f.poll();
                EXPECT_FALSE(finished(outcome)) << "poll " << poll;
            }
            f.poll();
            EXPECT_EQ(outcome.get(), Outcome::markerGone);
        }
        // Whatever ended the watch, no power command was sent.
        EXPECT_TRUE(f.power->commands().empty());
        EXPECT_FALSE(f.watching());
    }

    // Another session's marker took its place while the owner's exit waited for the lock:
    // nothing is done either.
    WatchdogFixture f;
    // The owner is gone at once but the lock is busy, so run pauses; the pause swaps in another
    // session's marker, and the next attempt finds it and gives up without a command.
    f.ownerGoneAtOnce = true;
    f.lockFree = false;
    auto w = f.watchdog();
    w.sleep = [&](double, std::stop_token) { f.marker->generation = otherSession; };
    EXPECT_EQ(w.run(), Outcome::markerGone);
    EXPECT_TRUE(f.power->commands().empty());
}

// The session is known from the watchdog's start: an owner that dies without ending it is
// reverted whatever became of its marker, gone or damaged, also at the moment of its death; and
// a marker taken away beside the session's own beat leaves the stall watch on.
TEST(ClosedLidWatchdog, AnOwnerThatDiesWithoutEndingItsSessionIsRevertedWhateverItsMarker) {
    struct Case {
        const char* name;
        std::function<void(WatchdogFixture&)> lose;
        bool sleepOn; // sleep reads on already
        // The commands the revert is expected to send; there are none when sleep is already on.
        std::vector<std::string> commands;
    };
    const std::vector<Case> cases{
        {"marker removed", [](WatchdogFixture& f) { f.marker.reset(); }, false, {"0"}},
        {"marker and heartbeat removed",
         [](WatchdogFixture& f) {
             f.marker.reset();
             f.heartbeat.reset();
         },
         false, {"0"}},
        {"marker damaged", [](WatchdogFixture& f) { f.marker->processStartMicros = 0; }, false, {"0"}},
        {"marker removed, sleep on already", [](WatchdogFixture& f) { f.marker.reset(); }, true, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        WatchdogFixture f;
        auto outcome = f.start();
        // One poll before the loss sets the watch up; the single poll after the loss stays within
        // the marker grace, so only the owner's exit ends run.
        f.poll();
        {
            std::lock_guard lock(f.mutex);
            c.lose(f);
        }
        if (c.sleepOn)
            f.power->setSetting({false, false});
        f.poll();
        EXPECT_FALSE(finished(outcome));
        f.ownerExits();
        // Even with the marker gone or damaged, the generation known since start makes the exit a
        // revert.
        EXPECT_EQ(outcome.get(), Outcome::reverted);
        EXPECT_EQ(f.power->commands(), c.commands);
        EXPECT_EQ(f.locksHeld, 0);
    }

    // The marker taken away while the owner is stopped, beside its beat: the stall reverts.
    WatchdogFixture f;
    // The heartbeat names this session, so losing the marker beside it does not end the watch;
    // only the unchanged beat reaching 120 on the suspending clock reverts.
    f.heartbeat = session.string() + " 3 1000\n";
    auto outcome = f.start();
    f.poll();
    {
        std::lock_guard lock(f.mutex);
        f.marker.reset();
    }
    for (int poll = 0; poll <= ClosedLidWatchdog::markerGraceTicks; ++poll) {
        f.poll();
        EXPECT_FALSE(finished(outcome)) << "the session's beat is still there";
    }
    f.suspending = 120;
    f.poll();
    EXPECT_EQ(outcome.get(), Outcome::reverted);
    EXPECT_EQ(f.power->commands(), std::vector<std::string>{"0"});
}

TEST(ClosedLidWatchdog, TheOwnersExitRevertsAtOnceAndCancellingStops) {
    WatchdogFixture f;
    auto outcome = f.start();
    f.ownerExits();
    EXPECT_EQ(outcome.get(), Outcome::reverted);
    EXPECT_EQ(f.power->commands(), std::vector<std::string>{"0"});

    // Cancelled while watching: nothing to revert.
    WatchdogFixture watching;
    auto cancelled = watching.start();
    watching.poll();
    watching.stop.request_stop();
    EXPECT_EQ(cancelled.get(), Outcome::markerGone);
    EXPECT_TRUE(watching.power->commands().empty());

    // Cancelled during a revert pause: abandoned.
    WatchdogFixture pausing;
    pausing.ownerGoneAtOnce = true;
    pausing.lockFree = false;
    // The stop is requested before run, so the first pause after the busy lock throws, and the
    // revert ends as revertFailed with the marker left in place.
    pausing.stop.request_stop();
    EXPECT_EQ(pausing.watchdog().run(pausing.stop.get_token()), Outcome::revertFailed);
    EXPECT_TRUE(pausing.marker);
}

// The owner died while its command that turns sleep off still ran: sleep goes on at once, but
// the marker stays until that command has ended and sleep has been turned on once more after it.
TEST(ClosedLidWatchdog, AnOwnersRunningEnableKeepsTheSessionUntilItHasEnded) {
    using Enabling = ClosedLidSessionMarker::Enabling;
    const Enabling running{ClosedLidSessionMarker::CommandProcess{777, 5'000'000}};
    struct Wait {
        Enabling command;
        bool markerThere;
        int locksHeld;
    };
    WatchdogFixture f;
    f.ownerGoneAtOnce = true;
    f.marker->enabling = running;
    std::vector<Wait> waits;
    auto w = f.watchdog();
    // The first wait sets the readback to {true, true} and returns false, meaning the command
    // still runs; the second returns true. Each wait records the command, whether the marker is
    // there and how many locks are held.
    w.waitForCommand = [&](const Enabling& command, std::stop_token) {
        std::lock_guard lock(f.mutex);
        waits.push_back({command, f.marker.has_value(), f.locksHeld});
        if (waits.size() == 1) {
            f.power->setSetting({true, true}); // the command lands meanwhile
            return false;                      // and still runs at the end of this wait
        }
        return true;
    };
    EXPECT_EQ(w.run(), Outcome::reverted);
    ASSERT_EQ(waits.size(), 2u);
    for (const auto& wait : waits) {
        EXPECT_EQ(wait.command, running);
        EXPECT_TRUE(wait.markerThere);
        EXPECT_EQ(wait.locksHeld, 0) << "the lock is not held while waiting";
    }
    // Sleep on, wait; still running: pause, sleep on again, wait; ended: sleep on once more.
    EXPECT_EQ(f.power->commands(), (std::vector<std::string>{"0", "0", "0"}));
    // A single 5-second pause separates the wait that found the command running from the next
    // command.
    EXPECT_EQ(f.pauses, std::vector<double>{5});
    EXPECT_TRUE(f.power->readback().confirmedDisabled());
    EXPECT_FALSE(f.marker);

    // Cancelled while waiting for the command: abandoned, the marker kept.
    WatchdogFixture cancelled;
    cancelled.ownerGoneAtOnce = true;
    cancelled.marker->enabling = Enabling{};
    auto c = cancelled.watchdog();
    // A default Enabling is still passed to waitForCommand after the first command, and the throw
    // there abandons the revert.
    c.waitForCommand = [](const Enabling& command, std::stop_token) -> bool {
        EXPECT_EQ(command, Enabling{});
        throw CancellationError();
    };
    EXPECT_EQ(c.run(), Outcome::revertFailed);
    EXPECT_TRUE(cancelled.marker);
    EXPECT_EQ(cancelled.power->commands(), std::vector<std::string>{"0"});
}

TEST(ClosedLidWatchdog, ContinuousSleepEndsWhenCancelled) {
    std::stop_source stop;
    // The stop may land before or during the call; either way the call must throw.
    std::thread canceller([&] { stop.request_stop(); });
    // Without the cancellation this would wait ten minutes.
    EXPECT_THROW(ClosedLidWatchdog::sleepContinuous(600, stop.get_token()), CancellationError);
    canceller.join();
    // With an empty token, the short sleep simply returns.
    ClosedLidWatchdog::sleepContinuous(0.001, {});
}

TEST(ClosedLidWatchdogCommand, ActsOnlyOnAMarkerFileOfItsOwn) {
    test::TempDir scratch;
    const auto directory = scratch / "state";
    const auto marker = directory / "closed-lid-session.json";
    test::writeFile(marker, "{}");
    std::filesystem::create_symlink(marker, directory / "link");
    std::filesystem::create_directories(scratch / "dir/closed-lid-session.json");
    std::filesystem::create_symlink(marker, scratch / "dir/closed-lid-session.json/closed-lid-session.json");

    const std::string root = directory.string();
    // Only the plain absolute path of the real file is accepted. Each other entry differs by a ..
    // or . component, a doubled or trailing slash, a relative path, a symlink, a directory, a
    // missing parent or a different file.
    const std::vector<std::pair<std::string, bool>> paths{
        {marker.string(), true},
        {root + "/../state/closed-lid-session.json", false},
        {root + "/./closed-lid-session.json", false},
        {root + "//closed-lid-session.json", false},
        {root + "/closed-lid-session.json/", false},
        {"closed-lid-session.json", false},
        {root + "/link", false},
        {(scratch / "dir/closed-lid-session.json").string(), false},                         // a directory
        {(scratch / "dir/closed-lid-session.json/closed-lid-session.json").string(), false}, // a link
        {root + "/missing/closed-lid-session.json", false},
        {"/etc/passwd", false},
    };
    for (const auto& [path, accepted] : paths)
        EXPECT_EQ(ClosedLidWatchdogCommand::acceptsMarker(path), accepted) << path;

    // An accepted path whose marker belongs to another session or process: exit 0, untouched.
    const auto store = ClosedLidMarkerStore::atFile(marker);
    // The marker names this process, a start time of 1 and otherSession's generation.
    store.write({::getpid(), 1, otherSession, Date{}});
    // Each launch fails one check: the wrong generation, a pid other than the marker's, or a path
    // through the symlink; run still returns 0.
    for (const auto& launch : {ClosedLidWatchdogLaunch{::getpid(), marker, session},
                               ClosedLidWatchdogLaunch{::getpid() + 1, marker, otherSession},
                               ClosedLidWatchdogLaunch{::getpid(), directory / "link", otherSession}}) {
        EXPECT_EQ(ClosedLidWatchdogCommand::run(launch, std::nullopt), 0);
        EXPECT_EQ(store.read()->generation, otherSession);
    }
    // The missing lock file shows run turned each launch away before locking.
    EXPECT_FALSE(std::filesystem::exists(store.lockFile())) << "no lock was taken";
}

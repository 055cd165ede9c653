/*
 * Tests exit watches keyed by a pid and its start time, the blocking wait, and timerTicker.
 * Sleeper starts a /bin/sleep child and records its start time, so each watch targets that exact
 * run. Signal counts callbacks and remembers the thread of the last one, so the tests can tell a
 * call made at once on the caller's thread from one made later on another thread.
 */
#include "OculantPlatform/Processes/ProcessExit.h"
#include "OculantPlatform/Processes/ProcessStartTime.h"
#include "OculantPlatform/Processes/Spawn.h"
#include "OculantPlatform/Processes/TimerTicker.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <mutex>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using namespace oculant;

namespace {

// A flag set from any thread that the test can wait for.
class Signal {
  public:
    // Notifies under the lock: a waiter that sees the count may end the test and destroy the
    // signal at once, so nothing here may touch it after the lock is let go.
    void raise() {
        std::lock_guard guard(m_lock);
        ++m_count;
        m_thread = std::this_thread::get_id();
        m_changed.notify_all();
    }
    bool waitFor(int count = 1) {
        std::unique_lock guard(m_lock);
        // Gives up after 20 seconds and returns false, so a missing callback fails the test
        // instead of hanging it.
        return m_changed.wait_for(guard, std::chrono::seconds(20), [&] { return m_count >= count; });
    }
    int count() {
        std::lock_guard guard(m_lock);
        return m_count;
    }
    std::thread::id thread() {
        std::lock_guard guard(m_lock);
        return m_thread;
    }

  private:
    std::mutex m_lock;
    std::condition_variable m_changed;
    int m_count = 0;
    std::thread::id m_thread;
};

// A sleeping child with its start time; ended and reaped on request or at the end.
class Sleeper {
  public:
    Sleeper() {
        Spawn::Request request;
        request.program = "/bin/sleep";
        request.arguments = {"sleep", "300"};
        m_pid = Spawn::start(request).pid;
        // Start time 0 means it could not be read; tests that need it assert it is positive.
        m_start = ProcessStartTime::micros(m_pid).value_or(0);
    }
    ~Sleeper() { end(); }
    // Kills and reaps the child; setting m_pid to -1 makes a second end, and the destructor, do
    // nothing.
    void end() {
        if (m_pid <= 0)
            return;
        ::kill(m_pid, SIGKILL);
        ::waitpid(m_pid, nullptr, 0);
        m_pid = -1;
    }
    pid_t pid() const { return m_pid; }
    std::int64_t start() const { return m_start; }

  private:
    pid_t m_pid = -1;
    std::int64_t m_start = 0;
};

} // namespace

// A start time one microsecond off is another run of that pid, and 0 and -1 are no process at all.
// In all three cases the handler has run on this thread before registerExit returns.
TEST(ProcessExitTest, AnotherRunOfThePidIsReportedAtOnceOnTheCallingThread) {
    Sleeper child;
    ASSERT_GT(child.start(), 0);
    for (const auto& [pid, start] : {std::pair{static_cast<std::int32_t>(child.pid()), child.start() + 1},
                                     std::pair{0, child.start()},
                                     std::pair{-1, child.start()}}) {
        Signal exited;
        ProcessExit::registerExit(pid, start, [&] { exited.raise(); });
        EXPECT_EQ(exited.count(), 1);
        EXPECT_EQ(exited.thread(), std::this_thread::get_id());
    }
}

TEST(ProcessExitTest, ReportsTheExitOnceOnAnotherThread) {
    Sleeper child;
    Signal exited;
    // The returned cancel is kept only so it can be called after the handler has already run.
    ProcessExit::Cancel cancel = ProcessExit::registerExit(child.pid(), child.start(), [&] { exited.raise(); });
    EXPECT_EQ(exited.count(), 0);
    child.end();
    ASSERT_TRUE(exited.waitFor());
    EXPECT_NE(exited.thread(), std::this_thread::get_id());
    cancel(); // after the handler ran: nothing
    EXPECT_EQ(exited.count(), 1);
}

// The cancel function is discarded unused, and the watch still fires.
TEST(ProcessExitTest, ADroppedCancelFunctionLeavesTheWatchInPlace) {
    Sleeper child;
    Signal exited;
    ProcessExit::registerExit(child.pid(), child.start(), [&] { exited.raise(); });
    child.end();
    EXPECT_TRUE(exited.waitFor());
}

// The second watch on the same run fires once the exit has been seen, so by then the first handler
// has had its chance; its count of zero shows the cancelled watch was skipped.
TEST(ProcessExitTest, ACancelledWatchNeverCalls) {
    Sleeper child;
    Signal cancelled;
    Signal watched;
    ProcessExit::Cancel cancel = ProcessExit::registerExit(child.pid(), child.start(), [&] { cancelled.raise(); });
    cancel();
    ProcessExit::registerExit(child.pid(), child.start(), [&] { watched.raise(); });
    child.end();
    ASSERT_TRUE(watched.waitFor());
    EXPECT_EQ(cancelled.count(), 0);
}

TEST(ProcessExitTest, WaitReturnsOnExitOnStopAndAtOnceForAnotherProcess) {
    Sleeper child;
    ProcessExit::wait(child.pid(), child.start() + 1); // not that run: returns at once

    // The stop may be requested before or after wait starts blocking; either way wait returns, and
    // the child's unchanged start time shows it is still running.
    std::stop_source stop;
    std::thread stopper([&] { stop.request_stop(); });
    ProcessExit::wait(child.pid(), child.start(), stop.get_token());
    stopper.join();
    EXPECT_EQ(ProcessStartTime::micros(child.pid()), child.start()); // it was the stop, not an exit

    const pid_t pid = child.pid();
    // The child is killed and reaped from another thread while wait blocks; afterwards its start
    // time can no longer be read.
    std::thread ender([&] { child.end(); });
    ProcessExit::wait(pid, child.start());
    ender.join();
    EXPECT_EQ(ProcessStartTime::micros(pid), std::nullopt);
}

// cancelLock is held while cancel is assigned, so a tick that fires before the assignment finishes
// blocks on the lock instead of calling an empty function. The third tick cancels from inside its
// own handler.
TEST(TimerTicker, FiresRepeatedlyUntilCancelledFromItsOwnHandler) {
    Signal ticks;
    std::function<void()> cancel;
    std::mutex cancelLock;
    std::atomic<int> calls{0};
    {
        std::lock_guard guard(cancelLock);
        cancel = timerTicker(0, [&] {
            if (++calls == 3) {
                std::lock_guard inner(cancelLock);
                cancel();
            }
            ticks.raise();
        });
    }
    ASSERT_TRUE(ticks.waitFor(3));

    // Another ticker runs long enough to show the first one stopped at three.
    Signal other;
    // The second ticker only measures time: after its five ticks, a first ticker still running
    // would have passed three calls.
    auto stopOther = timerTicker(0.001, [&] { other.raise(); });
    ASSERT_TRUE(other.waitFor(5));
    stopOther();
    EXPECT_EQ(calls.load(), 3);
}

// Cancelling from the test's thread stops later ticks, and calling cancel again changes nothing.
TEST(TimerTicker, CancelStopsLaterCallsFromAnotherThread) {
    Signal ticks;
    auto cancel = timerTicker(0.002, [&] { ticks.raise(); });
    ASSERT_TRUE(ticks.waitFor(2));
    cancel();
    const int stopped = ticks.count();
    Signal other;
    auto stopOther = timerTicker(0.001, [&] { other.raise(); });
    ASSERT_TRUE(other.waitFor(5));
    stopOther();
    EXPECT_EQ(ticks.count(), stopped);
    cancel(); // a second call does nothing
}

/*
 * Checks QtExecutor, which runs posted work and timers on the Qt event loop's thread. Work posted
 * from another thread runs on the main thread once the loop spins. One-shot and repeating timers
 * fire, and cancelling one stops it. No timer fires before its delay, including delays that are
 * not whole milliseconds.
 */
#include "OculantUI/Platform/QtExecutor.h"
#include "support/QtSpin.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <gtest/gtest.h>
#include <optional>
#include <thread>

using namespace oculant;
using oculant::test::spinUntil;

namespace {
// The test program's main() made the application object.
QCoreApplication& app() { return *QCoreApplication::instance(); }
} // namespace

TEST(QtExecutor, RunsPostedWorkFromOtherThreadsOnTheMainThread) {
    // The executor relies on the application object that main() already made.
    app();
    QtExecutor executor;
    const auto mainThread = std::this_thread::get_id();
    std::thread::id ranOn;
    std::thread worker([&] { executor.post([&] { ranOn = std::this_thread::get_id(); }); });
    worker.join();
    // A default thread id means the posted work has not run yet.
    spinUntil([&] { return ranOn != std::thread::id(); });
    EXPECT_EQ(ranOn, mainThread);
}

TEST(QtExecutor, TimersFireAndCancel) {
    app();
    QtExecutor executor;
    int once = 0, repeated = 0, cancelled = 0;
    executor.schedule(0.01, [&] { ++once; });
    const TimerID repeating = executor.scheduleRepeating(0.01, [&] { ++repeated; });
    const TimerID dropped = executor.schedule(0.01, [&] { ++cancelled; });
    // Cancelling before the loop spins means the callback never runs at all.
    executor.cancel(dropped);
    spinUntil([&] { return once == 1 && repeated >= 3; });
    executor.cancel(repeating);
    const int afterCancel = repeated;
    // Spins a full 50 ms with nothing to wait for, so a cancelled timer would have had time to
    // fire.
    spinUntil([] { return false; }, 50);
    EXPECT_EQ(once, 1);
    EXPECT_GE(afterCancel, 3);
    EXPECT_EQ(repeated, afterCancel);
    EXPECT_EQ(cancelled, 0);
}

// A timer stands for the moment something is due: it may fire late, never before its delay, also
// when the delay is not a whole number of milliseconds.
TEST(QtExecutor, TimersNeverFireBeforeTheirDelay) {
    app();
    QtExecutor executor;
    // Each delay lies 0.4 ms past a whole millisecond, so rounding it down to 0, 10, 20 or 30 ms
    // would let the timer fire early.
    for (const double delay : {0.0004, 0.0104, 0.0204, 0.0304}) {
        QElapsedTimer elapsed;
        elapsed.start();
        std::optional<qint64> firedAfter;
        executor.schedule(delay, [&] { firedAfter = elapsed.nsecsElapsed(); });
        spinUntil([&] { return firedAfter.has_value(); });
        ASSERT_TRUE(firedAfter) << delay;
        // Compared in nanoseconds: 0.0104 s must be at least 10,400,000 ns.
        EXPECT_GE(*firedAfter, static_cast<qint64>(delay * 1e9)) << delay;
    }
}

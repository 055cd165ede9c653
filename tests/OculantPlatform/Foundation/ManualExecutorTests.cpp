/*
 * Drives ManualExecutor with a ManualClock, so timers fire only when advance() moves virtual time,
 * and checks firing order, timestamps and cancellation.
 */
#include "support/ManualExecutor.h"

#include <gtest/gtest.h>

using namespace oculant;
using namespace oculant::test;

TEST(ManualExecutor, FiresTimersAtTheirVirtualTimes) {
    ManualClock clock;
    ManualExecutor executor(clock);
    std::vector<std::pair<std::string, double>> fired;
    const double start = clock.uptime();
    executor.schedule(5, [&] { fired.emplace_back("once", clock.uptime() - start); });
    const TimerID every = executor.scheduleRepeating(2, [&] { fired.emplace_back("every", clock.uptime() - start); });
    executor.post([&] { fired.emplace_back("posted", clock.uptime() - start); });
    // advance(6) runs the posted task at 0, then due timers in time order: the repeater at 2 and
    // 4, the one-shot at 5, and the repeater again at 6.
    executor.advance(6);
    EXPECT_EQ(fired, (std::vector<std::pair<std::string, double>>{
                         {"posted", 0}, {"every", 2}, {"every", 4}, {"once", 5}, {"every", 6}}));
    EXPECT_EQ(clock.uptime() - start, 6);
    executor.cancel(every);
    EXPECT_EQ(executor.scheduledTimerCount(), 0u);
    executor.advance(10);
    EXPECT_EQ(fired.size(), 5u);
}

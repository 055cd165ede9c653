#include "OculantModel/SystemEvents/SystemEventsMonitor.h"
#include "support/ManualExecutor.h"

#include <gtest/gtest.h>

using namespace oculant;
using namespace oculant::test;

TEST(SystemEventsMonitor, ToldOfPowerChangesAndWakes) {
    ManualClock clock;
    ManualExecutor executor(clock);
    PowerState power{false, std::nullopt, false};
    std::vector<std::string> heard;
    SystemEventsMonitor monitor(executor, clock, [&] { return power; },
                                {.powerChanged = [&] { heard.push_back("power"); },
                                 .didWake = [&] { heard.push_back("wake"); }});

    executor.advance(SystemEventsMonitor::interval * 3); // nothing changes: nothing told
    EXPECT_TRUE(heard.empty());

    power = PowerState{true, 80, false}; // unplugged
    executor.advance(SystemEventsMonitor::interval);
    power.lowPowerMode = true;
    executor.advance(SystemEventsMonitor::interval);
    EXPECT_EQ(heard, (std::vector<std::string>{"power", "power"}));

    // An hour of sleep between two looks is a wake, which carries the power change with it.
    clock.sleep(3600);
    power.batteryPercent = 60;
    executor.advance(SystemEventsMonitor::interval);
    EXPECT_EQ(heard.back(), "wake");
    EXPECT_EQ(heard.size(), 3u);
    executor.advance(SystemEventsMonitor::interval);
    EXPECT_EQ(heard.size(), 3u);

    // A second of stall is no sleep.
    clock.sleep(1);
    executor.advance(SystemEventsMonitor::interval);
    EXPECT_EQ(heard.size(), 3u);
}

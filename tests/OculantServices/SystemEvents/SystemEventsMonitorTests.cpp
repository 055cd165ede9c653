#include "OculantServices/SystemEvents/SystemEventsMonitor.h"
#include "support/ManualExecutor.h"

#include <gtest/gtest.h>

using namespace oculant;
using namespace oculant::test;

namespace {

// A monitor over a scripted power reading that records what it tells and how often it reads.
struct MonitorFixture {
    ManualClock clock;
    ManualExecutor executor{clock};
    PowerState power{false, std::nullopt, false};
    int reads = 0;
    std::vector<std::string> heard;
    std::function<bool(const PowerState&)> needsPoll;
    std::unique_ptr<SystemEventsMonitor> monitor;

    explicit MonitorFixture(std::function<bool(const PowerState&)> poll = {}) : needsPoll(std::move(poll)) {
        monitor = std::make_unique<SystemEventsMonitor>(
            executor, clock,
            [this] {
                ++reads;
                return power;
            },
            SystemEventsMonitor::Callbacks{.powerChanged = [this] { heard.push_back("power"); },
                                           .willSleep = [this] { heard.push_back("sleep"); },
                                           .didWake = [this] { heard.push_back("wake"); }},
            needsPoll);
    }
};

} // namespace

TEST(SystemEventsMonitor, IdleMonitorKeepsNoTimer) {
    MonitorFixture f;
    EXPECT_EQ(f.executor.scheduledTimerCount(), 0u);
    f.executor.advance(3600);
    EXPECT_EQ(f.reads, 1); // the first reading, at construction
    EXPECT_TRUE(f.heard.empty());

    // A settled burst leaves nothing scheduled behind it.
    f.monitor->powerFactsChanged();
    f.executor.advance(SystemEventsMonitor::settleDelay);
    EXPECT_EQ(f.executor.scheduledTimerCount(), 0u);
}

TEST(SystemEventsMonitor, BurstOfNoticesIsOneRereadAndChangesAreTold) {
    MonitorFixture f;
    // A battery's uevents and a fact file's rename arrive together: one timer, one reading.
    f.power = PowerState{true, 80, false};
    for (int i = 0; i < 12; ++i)
        f.monitor->powerFactsChanged();
    EXPECT_EQ(f.executor.scheduledTimerCount(), 1u);
    f.executor.advance(SystemEventsMonitor::settleDelay);
    EXPECT_EQ(f.reads, 2);
    EXPECT_EQ(f.heard, (std::vector<std::string>{"power"}));

    // A notice that finds the same reading tells nothing.
    f.monitor->powerFactsChanged();
    f.executor.advance(SystemEventsMonitor::settleDelay);
    EXPECT_EQ(f.reads, 3);
    EXPECT_EQ(f.heard.size(), 1u);

    f.power.lowPowerMode = true;
    f.monitor->powerFactsChanged();
    f.executor.advance(SystemEventsMonitor::settleDelay);
    EXPECT_EQ(f.heard, (std::vector<std::string>{"power", "power"}));
}

TEST(SystemEventsMonitor, SleepSignalsAndClockNoticesTellEachWakeOnce) {
    struct Case {
        const char* name;
        bool sleepSignal; // logind said it is about to sleep
        double slept;     // seconds the machine slept
        bool wakeSignal;  // logind said it woke
        bool clockNotice; // the kernel's clock-set notice at resume
        bool clockFirst;  // the clock notice arrives before logind's wake
        bool expectWake;
    };
    const Case cases[] = {
        {"logind alone", true, 3600, true, false, false, true},
        {"clock alone (no bus)", false, 3600, false, true, false, true},
        {"both, clock first", true, 3600, true, true, true, true},
        {"both, logind first", true, 3600, true, true, false, true},
        {"a short sleep logind saw", true, 1, true, false, false, true},
        {"a stall seen only by the clock", false, 1, false, true, false, false},
        {"a wake signal without sleep", false, 1, true, false, false, false},
    };
    for (const Case& c : cases) {
        MonitorFixture f;
        if (c.sleepSignal)
            f.monitor->sleeping();
        f.clock.sleep(c.slept);
        f.power = PowerState{true, 60, false}; // unplugged while asleep
        if (c.clockNotice && c.clockFirst)
            f.monitor->clockChanged();
        if (c.wakeSignal)
            f.monitor->woke();
        if (c.clockNotice && !c.clockFirst)
            f.monitor->clockChanged();

        std::vector<std::string> expected;
        if (c.sleepSignal)
            expected.push_back("sleep");
        if (c.expectWake)
            expected.push_back("wake");
        EXPECT_EQ(f.heard, expected) << c.name;

        // The wake carried the power change: the next notice finds nothing new.
        f.monitor->powerFactsChanged();
        f.executor.advance(SystemEventsMonitor::settleDelay);
        if (c.expectWake)
            EXPECT_EQ(f.heard, expected) << c.name;
        else
            EXPECT_EQ(f.heard.back(), "power") << c.name;
    }
}

TEST(SystemEventsMonitor, PollsOnlyWhileTheReadingAsksForIt) {
    // A battery that announces nothing is re-read every interval; once on AC without it, never.
    MonitorFixture f([](const PowerState& power) { return power.batteryPercent.has_value(); });
    EXPECT_EQ(f.executor.scheduledTimerCount(), 0u);

    f.power = PowerState{true, 50, false};
    f.monitor->powerFactsChanged();
    f.executor.advance(SystemEventsMonitor::settleDelay);
    EXPECT_EQ(f.executor.scheduledTimerCount(), 1u);

    f.power.batteryPercent = 49;
    f.executor.advance(SystemEventsMonitor::pollInterval);
    EXPECT_EQ(f.heard, (std::vector<std::string>{"power", "power"}));
    EXPECT_EQ(f.executor.scheduledTimerCount(), 1u);

    // A notice while the poll waits replaces it by the sooner re-read; still one timer.
    f.monitor->powerFactsChanged();
    EXPECT_EQ(f.executor.scheduledTimerCount(), 1u);
    f.power = PowerState{false, std::nullopt, false};
    f.executor.advance(SystemEventsMonitor::settleDelay);
    EXPECT_EQ(f.executor.scheduledTimerCount(), 0u);
    const int reads = f.reads;
    f.executor.advance(SystemEventsMonitor::pollInterval * 10);
    EXPECT_EQ(f.reads, reads);
}

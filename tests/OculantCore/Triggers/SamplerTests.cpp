#include "OculantCore/Triggers/CPUUsageSampler.h"
#include "OculantCore/Triggers/ThroughputSampler.h"
#include "OculantPlatform/Activity/ActivityCounters.h"

#include <cmath>
#include <gtest/gtest.h>
#include <limits>

using namespace oculant;

namespace {
using Ticks = std::optional<std::vector<std::uint32_t>>;
using Counters = std::optional<ThroughputSampler::Counters>;
} // namespace

TEST(CPUUsageSampler, BusyShareOfTheTicksBetweenReadings) {
    CPUUsageSampler sampler;
    EXPECT_FALSE(sampler.sample(Ticks{{100, 50, 800, 0}}).has_value());
    EXPECT_EQ(sampler.sample(Ticks{{130, 60, 860, 0}}), 40.0);
    EXPECT_EQ(sampler.sample(Ticks{{130, 60, 960, 0}}), 0.0);    // only idle ticks
    EXPECT_EQ(sampler.sample(Ticks{{140, 60, 960, 10}}), 100.0); // nice counts as busy
}

TEST(CPUUsageSampler, CountersWrapPast32Bits) {
    CPUUsageSampler sampler;
    const std::uint32_t nearTop = std::numeric_limits<std::uint32_t>::max() - 5; // 6 below 2^32
    sampler.sample(Ticks{{nearTop, 0, 0xFFFFFFF0u, 0}});
    // user grows by 10 across the wrap, idle by 30 across the wrap.
    EXPECT_EQ(sampler.sample(Ticks{{4, 0, 14, 0}}), 25.0);
}

TEST(CPUUsageSampler, UnusableReadingsGiveNothingAndForget) {
    CPUUsageSampler sampler;
    sampler.sample(Ticks{{1, 1, 1, 1}});
    EXPECT_FALSE(sampler.sample(Ticks{{1, 1, 1, 1}}).has_value()); // no tick passed
    EXPECT_FALSE(sampler.sample(Ticks{{2, 2, 2}}).has_value());    // three counters
    EXPECT_FALSE(sampler.previous.has_value());
    EXPECT_FALSE(sampler.sample(Ticks{{5, 5, 5, 5}}).has_value()); // first again
    EXPECT_FALSE(sampler.sample(std::nullopt).has_value());
    EXPECT_FALSE(sampler.previous.has_value());
    EXPECT_FALSE(sampler.sample(Ticks{{6, 6, 6, 6}}).has_value());
    EXPECT_EQ(sampler.sample(Ticks{{7, 6, 7, 6}}), 50.0);
}

TEST(ThroughputSampler, RatesFromSuccessiveReadings) {
    ThroughputSampler sampler;
    EXPECT_FALSE(sampler.sample(Counters{{{"en0", {1000, 0}}}}, 10).has_value());
    EXPECT_EQ(sampler.sample(Counters{{{"en0", {6000, 5000}}}}, 15), 2000.0);
    // Two devices add up; a new device contributes only from its second reading.
    EXPECT_EQ(sampler.sample(Counters{{{"en0", {7000, 5000}}, {"en1", {50, 50}}}}, 16), 1000.0);
    EXPECT_EQ(sampler.sample(Counters{{{"en0", {7000, 5000}}, {"en1", {150, 50}}}}, 17), 100.0);
    // A device that went away leaves the others counting.
    EXPECT_EQ(sampler.sample(Counters{{{"en1", {250, 50}}}}, 18), 100.0);
}

TEST(ThroughputSampler, CasesWithoutARate) {
    ThroughputSampler sampler;
    sampler.sample(Counters{{{"disk0", {100, 100}}}}, 10);
    // Same or earlier uptime: nothing, and the reading replaces the stored one.
    EXPECT_FALSE(sampler.sample(Counters{{{"disk0", {200, 200}}}}, 10).has_value());
    EXPECT_FALSE(sampler.sample(Counters{{{"disk0", {300, 300}}}}, 9).has_value());
    EXPECT_EQ(sampler.sample(Counters{{{"disk0", {400, 300}}}}, 10), 100.0);
    // The only common device's counter went backwards: nothing, not 0.
    EXPECT_FALSE(sampler.sample(Counters{{{"disk0", {399, 400}}}}, 11).has_value());
    // No device in common.
    EXPECT_FALSE(sampler.sample(Counters{{{"disk1", {1, 1}}}}, 12).has_value());
    // Absent counters or a non-finite uptime forget the previous reading.
    EXPECT_FALSE(sampler.sample(std::nullopt, 13).has_value());
    EXPECT_FALSE(sampler.previous.has_value());
    sampler.sample(Counters{{{"disk1", {1, 1}}}}, 14);
    EXPECT_FALSE(sampler.sample(Counters{{{"disk1", {2, 2}}}}, std::nan("")).has_value());
    EXPECT_FALSE(sampler.previous.has_value());
    // Two empty readings give 0.
    sampler.sample(Counters{ThroughputSampler::Counters{}}, 20);
    EXPECT_EQ(sampler.sample(Counters{ThroughputSampler::Counters{}}, 25), 0.0);
}

TEST(CPUUsageSampler, ThisMachineGivesUsableCPUTicks) {
    // The real /proc/stat: two readings a moment apart give a load within 0...100 or nothing.
    CPUUsageSampler sampler;
    const auto first = ActivityCounters::cpuTicks();
    ASSERT_TRUE(first.has_value());
    EXPECT_EQ(first->size(), 4u);
    sampler.sample(first);
    const auto load = sampler.sample(ActivityCounters::cpuTicks());
    if (load) {
        EXPECT_GE(*load, 0.0);
        EXPECT_LE(*load, 100.0);
    }
}

/*
 * Tests SystemPower, which builds a PowerState of an on-battery flag, a battery percent and Low
 * Power Mode. SystemPower::state is checked against power-source descriptions parsed from JSON,
 * and SystemPower::read against a fixture sysfs tree and the simulated Mac's fact files, which
 * decide the result whenever they are present.
 */
#include "OculantCore/Power/SystemPower.h"
#include "OculantPlatform/PowerManagement/PowerSources.h"
#include "OculantPlatform/Simulation/SimulatedFacts.h"
#include "OculantPlatform/Simulation/SimulatedPower.h"
#include "support/ScopedEnvironment.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

using namespace oculant;
using oculant::test::ScopedEnvironment;
using oculant::test::TempDir;

namespace {

// Pairs the providing-power type with a parsed list of source descriptions.
PowerSourcesInfo info(std::optional<std::string> providing, const char* sources) {
    return PowerSourcesInfo{std::move(providing), JSON::parse(sources)};
}

} // namespace

TEST(SystemPower, BuildsThePowerStateFromThePowerSources) {
    struct Case {
        const char* what;
        std::optional<PowerSourcesInfo> info;
        PowerState expected;
    };
    // The percent is Current over Max Capacity, truncated and clamped to 0 through 100: 8000 of
    // 10000 gives 80, 2 of 3 gives 66, 10200 of 10000 gives 100, -5 gives 0, and Max 0 leaves it
    // absent. Only "Battery Power" sets on-battery, even when the sources are not a list.
    const std::vector<Case> cases{
        {"no power-source information", std::nullopt, {false, std::nullopt, false}},
        {"mains without a battery", info("AC Power", "[]"), {false, std::nullopt, false}},
        {"unknown providing type", info(std::nullopt, "[]"), {false, std::nullopt, false}},
        {"8000 of 10000 on battery",
         info("Battery Power",
              R"([{"Type": "InternalBattery", "Current Capacity": 8000, "Max Capacity": 10000}])"),
         {true, 80, false}},
        {"over-full battery",
         info("AC Power",
              R"([{"Type": "InternalBattery", "Current Capacity": 10200, "Max Capacity": 10000}])"),
         {false, 100, false}},
        {"truncates toward zero",
         info("AC Power", R"([{"Type": "InternalBattery", "Current Capacity": 2, "Max Capacity": 3}])"),
         {false, 66, false}},
        {"a negative reading clamps to 0",
         info("AC Power", R"([{"Type": "InternalBattery", "Current Capacity": -5, "Max Capacity": 100}])"),
         {false, 0, false}},
        {"max capacity 0 leaves it absent",
         info("AC Power", R"([{"Type": "InternalBattery", "Current Capacity": 50, "Max Capacity": 0}])"),
         {false, std::nullopt, false}},
        {"the first source that fits counts",
         info("AC Power", R"([{"Type": "UPS", "Current Capacity": 10, "Max Capacity": 100},
                             {"Type": "InternalBattery", "Current Capacity": "50", "Max Capacity": 100},
                             {"Type": "InternalBattery", "Current Capacity": 50, "Max Capacity": 0},
                             "not a description",
                             {"Type": "InternalBattery", "Current Capacity": 30, "Max Capacity": 60},
                             {"Type": "InternalBattery", "Current Capacity": 90, "Max Capacity": 100}])"),
         {false, 50, false}},
        {"sources that are not a list count as none",
         info("Battery Power", R"({"Type": "InternalBattery"})"),
         {true, std::nullopt, false}},
    };
    // Entries that are not objects or whose Type is not InternalBattery are passed over; a later
    // fitting battery does not replace the first.
    for (const auto& c : cases)
        EXPECT_EQ(SystemPower::state(c.info, false), c.expected) << c.what;
    // Low Power Mode comes straight from the second argument, even with no power-source
    // information.
    EXPECT_TRUE(SystemPower::state(std::nullopt, true).lowPowerMode);
}

TEST(SystemPower, ReadsAFixtureSysfsTreeAndTheSimulatedMac) {
    TempDir sim, sys;
    const SimulatedRoot root = sim.path();
    // AC online 0 means the machine runs on battery; BAT0's capacity gives 37, and the low-power
    // profile turns Low Power Mode on.
    test::writeFile(sys / "power_supply/AC/type", "Mains\n");
    test::writeFile(sys / "power_supply/AC/online", "0\n");
    test::writeFile(sys / "power_supply/BAT0/type", "Battery\n");
    test::writeFile(sys / "power_supply/BAT0/capacity", "37\n");
    test::writeFile(sys / "power_supply/BAT0/status", "Discharging\n");
    test::writeFile(sys / "platform_profile", "low-power\n");
    const PowerFactPaths paths{sys / "power_supply", sys / "platform_profile"};

    EXPECT_EQ(SystemPower::read(root, paths), (PowerState{true, 37, true}));
    // With AC back online and another profile, the machine is off battery and Low Power Mode is
    // off, while the battery stays at 37.
    test::writeFile(sys / "power_supply/AC/online", "1\n");
    test::writeFile(sys / "platform_profile", "performance\n");
    EXPECT_EQ(SystemPower::read(root, paths), (PowerState{false, 37, false}));

    // The simulated Mac's files win: here a Mac on battery at 12% in Low Power Mode.
    SimulatedPowerSource simulated;
    simulated.source = SimulatedPowerSource::Source::battery;
    simulated.battery = SimulatedPowerSource::Battery{12, false};
    SimulatedFacts::write(sim.path(), SimulatedPowerSource::group, simulated.toJSON());
    SimulatedFacts::write(sim.path(), SimulatedLowPowerMode::group, SimulatedLowPowerMode{true}.toJSON());
    EXPECT_EQ(SystemPower::read(root, paths), (PowerState{true, 12, true}));

    // The defaults of a fresh simulated Mac: on AC power, no battery, Low Power Mode off.
    SimulatedFacts::write(sim.path(), SimulatedPowerSource::group, SimulatedPowerSource{}.toJSON());
    SimulatedFacts::write(sim.path(), SimulatedLowPowerMode::group, SimulatedLowPowerMode{}.toJSON());
    EXPECT_EQ(SystemPower::read(root, paths), (PowerState{false, std::nullopt, false}));
    // The one-argument read uses the real host paths, yet the simulated files still decide the
    // result.
    EXPECT_EQ(SystemPower::read(root), (PowerState{false, std::nullopt, false}))
        << "the real paths lose to the files";
}

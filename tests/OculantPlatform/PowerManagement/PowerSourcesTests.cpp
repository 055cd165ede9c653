/*
 * Tests PowerSources against fixture power_supply folders written to temporary directories and
 * against fact files of a simulated Mac. readPowerSupply turns a folder of supplies into the
 * providing type plus a list of internal battery descriptions. readPlatformProfile maps the
 * profile file to low-power mode. copyInfo, lowPowerMode and powerSourceIsSimulated consult fact
 * files under a simulated root before the Linux paths.
 */
#include "OculantPlatform/PowerManagement/PowerSources.h"
#include "OculantPlatform/Simulation/SimulatedFacts.h"
#include "OculantPlatform/Simulation/SimulatedPower.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

using namespace oculant;
using oculant::test::TempDir;

namespace {

// One supply of a fixture /sys/class/power_supply: its name and attribute files.
struct Supply {
    std::string name;
    std::vector<std::pair<std::string, std::string>> attributes;
};

// Writes each attribute as directory/name/file with a trailing newline, as sysfs shows values. The
// directory is created even with no supplies, so the desktop case reads an existing empty folder.
void layOut(const std::filesystem::path& directory, const std::vector<Supply>& supplies) {
    std::filesystem::create_directories(directory);
    for (const auto& supply : supplies)
        for (const auto& [file, value] : supply.attributes)
            test::writeFile(directory / supply.name / file, value + "\n");
}

const Supply acOnline{"AC", {{"type", "Mains"}, {"online", "1"}}};
const Supply acOffline{"AC", {{"type", "Mains"}, {"online", "0"}}};
// A USB supply that is online counts as AC Power, as the USB-C case shows.
const Supply usbOnline{"ucsi-source-psy-USBC000:001", {{"type", "USB"}, {"online", "1"}}};
Supply battery(const std::string& capacity, const std::string& status) {
    return {"BAT0", {{"type", "Battery"}, {"present", "1"}, {"capacity", capacity}, {"status", status}}};
}
// Its scope is Device, so this battery belongs to a peripheral and never appears among the
// machine's sources.
const Supply mouse{"hidpp_battery_0",
                   {{"type", "Battery"}, {"scope", "Device"}, {"capacity", "12"}, {"status", "Discharging"}}};

} // namespace

TEST(PowerSources, ReadsTheProvidingSourceAndBatteryFromSysfs) {
    struct Case {
        const char* what;
        std::vector<Supply> supplies;
        std::optional<std::string> providingType; // absent: no information at all
        std::optional<std::int64_t> capacity;     // the battery's "Current Capacity"
        bool charging = false;
        bool noInfo = false;
    };
    // No supplies at all gives no information, while an offline mains supply without a battery
    // gives information with no providing type. A lone battery decides the type by its status.
    // "Not charging" still gives AC Power when USB is online, but reports no charging.
    const std::vector<Case> cases{
        {"desktop without supplies", {}, std::nullopt, std::nullopt, false, true},
        {"mains online, no battery", {acOnline}, "AC Power", std::nullopt},
        {"laptop on mains", {acOnline, battery("57", "Charging")}, "AC Power", 57, true},
        {"laptop unplugged", {acOffline, battery("80", "Discharging")}, "Battery Power", 80},
        {"USB-C power", {acOffline, usbOnline, battery("99", "Not charging")}, "AC Power", 99},
        {"battery alone, charging", {battery("40", "Charging")}, "AC Power", 40, true},
        {"battery alone, discharging", {battery("40", "Discharging")}, "Battery Power", 40},
        {"a mouse battery is not the machine's", {acOnline, mouse}, "AC Power", std::nullopt},
        {"mains offline, no battery", {acOffline}, std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        TempDir sys;
        layOut(sys / "power_supply", c.supplies);
        const auto info = PowerSources::readPowerSupply(sys / "power_supply");
        if (c.noInfo) {
            EXPECT_EQ(info, std::nullopt) << c.what;
            continue;
        }
        ASSERT_TRUE(info) << c.what;
        EXPECT_EQ(info->providingType, c.providingType) << c.what;
        // Without a machine battery the source list must be empty.
        if (!c.capacity) {
            EXPECT_TRUE(info->sources.empty()) << c.what;
            continue;
        }
        ASSERT_EQ(info->sources.size(), 1u) << c.what;
        const JSON& description = info->sources[0];
        EXPECT_EQ(description["Type"], "InternalBattery") << c.what;
        EXPECT_EQ(description["Current Capacity"], *c.capacity) << c.what;
        // The capacity file is a percentage, so the maximum is 100.
        EXPECT_EQ(description["Max Capacity"], 100) << c.what;
        EXPECT_EQ(description["Is Charging"], c.charging) << c.what;
    }
}

TEST(PowerSources, FallsBackToEnergyCountersAndSkipsAnEmptyBay) {
    TempDir sys;
    // BAT0 is marked not present and is skipped. BAT1 has no capacity file, so its energy counters
    // are used raw as current and maximum.
    layOut(sys.path(), {acOffline,
                        {"BAT0", {{"type", "Battery"}, {"present", "0"}}},
                        {"BAT1",
                         {{"type", "Battery"},
                          {"energy_now", "30000000"},
                          {"energy_full", "40000000"},
                          {"status", "Discharging"}}}});
    const auto info = PowerSources::readPowerSupply(sys.path());
    ASSERT_TRUE(info);
    ASSERT_EQ(info->sources.size(), 1u);
    EXPECT_EQ(info->sources[0]["Name"], "BAT1");
    // 30000000 of 40000000 is reported as is, not turned into 75 percent.
    EXPECT_EQ(info->sources[0]["Current Capacity"], 30000000);
    EXPECT_EQ(info->sources[0]["Max Capacity"], 40000000);
    EXPECT_EQ(info->providingType, "Battery Power");
}

TEST(PowerSources, LowPowerModeIsTheLowPowerPlatformProfile) {
    TempDir sys;
    // A missing profile file gives nullopt, not false.
    EXPECT_EQ(PowerSources::readPlatformProfile(sys / "platform_profile"), std::nullopt);
    test::writeFile(sys / "platform_profile", "low-power\n");
    EXPECT_EQ(PowerSources::readPlatformProfile(sys / "platform_profile"), true);
    test::writeFile(sys / "platform_profile", "balanced\n");
    EXPECT_EQ(PowerSources::readPlatformProfile(sys / "platform_profile"), false);
}

TEST(PowerSources, TheSimulatedMacWinsOverSysfs) {
    TempDir sim, sys;
    const SimulatedRoot root = sim.path();
    layOut(sys / "power_supply", {acOffline, battery("20", "Discharging")});
    test::writeFile(sys / "platform_profile", "low-power\n");
    const PowerFactPaths paths{sys / "power_supply", sys / "platform_profile"};

    // No fact files yet: Linux answers.
    EXPECT_EQ(PowerSources::copyInfo(root, paths)->providingType, "Battery Power");
    EXPECT_EQ(PowerSources::lowPowerMode(root, paths), true);

    SimulatedPowerSource simulated;
    simulated.battery = SimulatedPowerSource::Battery{64, true};
    SimulatedFacts::write(sim.path(), SimulatedPowerSource::group, simulated.toJSON());
    SimulatedFacts::write(sim.path(), SimulatedLowPowerMode::group, SimulatedLowPowerMode{false}.toJSON());
    // The simulated charging battery at 64 replaces the host's 20 and gives AC Power; the
    // simulated low-power fact overrides the host's low-power profile.
    const auto info = PowerSources::copyInfo(root, paths);
    ASSERT_TRUE(info);
    EXPECT_EQ(info->providingType, "AC Power");
    ASSERT_EQ(info->sources.size(), 1u);
    EXPECT_EQ(info->sources[0]["Current Capacity"], 64);
    EXPECT_EQ(info->sources[0]["Is Charging"], true);
    EXPECT_EQ(PowerSources::lowPowerMode(root, paths), false);
    // Passing no root ignores the fact files entirely.
    EXPECT_EQ(PowerSources::copyInfo(std::nullopt, paths)->providingType, "Battery Power")
        << "without the root Linux answers";

    // A simulated Mac without a battery has no battery, whatever the host has.
    SimulatedFacts::write(sim.path(), SimulatedPowerSource::group, SimulatedPowerSource{}.toJSON());
    EXPECT_TRUE(PowerSources::copyInfo(root, paths)->sources.empty());

    // A broken file leaves the fact unknown.
    test::writeFile(sim / "facts/power-source.json", R"({"source": "solar", "battery": null})");
    // An undecodable fact file gives nullopt rather than falling back to sysfs.
    EXPECT_EQ(PowerSources::copyInfo(root, paths), std::nullopt);
}

// The application polls a battery only when Linux answers for the power source: any file in the
// simulated Mac, even one that does not decode, answers instead.
TEST(PowerSources, PowerSourceIsSimulatedOnlyWithAFileInTheRoot) {
    TempDir sim;
    // Starts with no root. The cases run in order, each changing the state left by the previous
    // one.
    SimulatedRoot root;
    const auto file = SimulatedFacts::file(sim.path(), SimulatedPowerSource::group);
    const struct {
        const char* name;
        std::function<void()> arrange;
        bool simulated;
    } cases[] = {
        {"no simulated Mac", [&] { root.reset(); }, false},
        {"a root without the file", [&] { root = sim.path(); }, false},
        {"a valid file",
         [&] {
             SimulatedFacts::write(sim.path(), SimulatedPowerSource::group, SimulatedPowerSource{}.toJSON());
         },
         true},
        {"a file that does not decode", [&] { test::writeFile(file, "not json"); }, true},
        {"a dangling link",
         [&] {
             // The file is replaced by a symlink to a missing target, which still counts as a file
             // in the simulated Mac.
             std::filesystem::remove(file);
             std::filesystem::create_symlink(sim / "missing", file);
         },
         true},
    };
    for (const auto& c : cases) {
        c.arrange();
        EXPECT_EQ(PowerSources::powerSourceIsSimulated(root), c.simulated) << c.name;
    }
}

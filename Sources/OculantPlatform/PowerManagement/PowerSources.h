#pragma once

#include "OculantPlatform/Foundation/JSONValue.h"
#include "OculantPlatform/Simulation/SimulatedMac.h"

#include <filesystem>
#include <optional>
#include <string>

namespace oculant {

// The power-source information in the shape the power-management service gives it: the
// providing power-source type and one description per source.
struct PowerSourcesInfo {
    static constexpr std::string_view acPower = "AC Power";
    static constexpr std::string_view batteryPower = "Battery Power";

    // "AC Power", "Battery Power", or absent when unknown.
    std::optional<std::string> providingType;
    // Descriptions, each an object such as {"Type": "InternalBattery", "Name": "BAT0",
    // "Current Capacity": 80, "Max Capacity": 100, "Is Charging": false}.
    JSON sources = JSON::array();

    friend bool operator==(const PowerSourcesInfo&, const PowerSourcesInfo&) = default;
};

// Where the Linux sources of the power facts live; tests point these at a fixture tree.
struct PowerFactPaths {
    std::filesystem::path powerSupply = "/sys/class/power_supply";
    std::filesystem::path platformProfile = "/sys/firmware/acpi/platform_profile";
};

// The machine's power facts, by the rule for facts: the power-source.json and low-power-mode.json
// of the simulated Mac `root` win; else /sys; else absent.
class PowerSources {
  public:
    // Absent when nothing is known about power sources (no simulated file and no supply in /sys,
    // or a simulated file that does not decode).
    static std::optional<PowerSourcesInfo> copyInfo(const SimulatedRoot& root,
                                                    const PowerFactPaths& paths = {});
    // Absent when unknown.
    static std::optional<bool> lowPowerMode(const SimulatedRoot& root, const PowerFactPaths& paths = {});
    // Whether the simulated Mac has a power-source file, so the power source is not Linux's.
    static bool powerSourceIsSimulated(const SimulatedRoot& root);

    // The Linux sources alone.
    //
    // From /sys/class/power_supply: a supply of type "Mains" or "USB..." that is online means
    // AC power; a "Battery" (other than a device's own, scope "Device") is the internal battery,
    // described with its "capacity" as "Current Capacity" of a "Max Capacity" of 100 and its
    // "status" ("Charging" → "Is Charging"). Without any supply online the machine runs on the
    // battery, except when no external supply is listed at all and the battery says it is
    // charging or full. No supply and no battery: absent.
    static std::optional<PowerSourcesInfo> readPowerSupply(const std::filesystem::path& directory);
    // "low-power" in the ACPI platform profile; absent when there is no profile.
    static std::optional<bool> readPlatformProfile(const std::filesystem::path& file);
};

} // namespace oculant

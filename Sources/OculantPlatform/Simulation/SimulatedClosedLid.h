#pragma once

#include "OculantPlatform/Foundation/JSON.h"
#include "OculantPlatform/Simulation/SimulatedMac.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace oculant {

// The power-management service's "not found" return code, as a signed 32-bit value.
inline constexpr std::int32_t kIOReturnNotFound = static_cast<std::int32_t>(0xE00002F0u);

// The simulated Mac's power-management sleep setting: facts/sleep-setting.json,
//   {"SleepDisabled": {"effective": Bool | null, "stored": Bool | null}}
// "effective" is the live setting, "stored" the saved one; null is a value that can't be read.
// Default: sleep allowed, both readable (false).
struct SimulatedSleepSetting {
    static constexpr std::string_view group = "sleep-setting";
    static constexpr std::string_view settingName = "SleepDisabled";

    std::optional<bool> effective = false;
    std::optional<bool> stored = false;

    JSON toJSON() const;
    static SimulatedSleepSetting fromJSON(const JSON& value); // strict; throws JSONDecodeError

    friend bool operator==(const SimulatedSleepSetting&, const SimulatedSleepSetting&) = default;
};

// Requests to sleep the simulated Mac: facts/sleep-requests.json,
//   {"count": Int, "refuse": null | Int32}
// Each accepted request adds one to "count"; with "refuse" set, requests are refused with that
// return code and not counted. Default: none so far, accepted.
struct SimulatedSleepRequests {
    static constexpr std::string_view group = "sleep-requests";

    std::int64_t count = 0;
    std::optional<std::int32_t> refuse;

    JSON toJSON() const;
    static SimulatedSleepRequests fromJSON(const JSON& value);

    friend bool operator==(const SimulatedSleepRequests&, const SimulatedSleepRequests&) = default;
};

// The lid (clamshell): facts/lid.json, {"closed": Bool | null}. Default: open.
struct SimulatedLid {
    static constexpr std::string_view group = "lid";

    std::optional<bool> closed = false;

    JSON toJSON() const;
    static SimulatedLid fromJSON(const JSON& value);

    friend bool operator==(const SimulatedLid&, const SimulatedLid&) = default;
};

// The thermal state: facts/thermal.json,
//   {"state": "nominal" | "fair" | "serious" | "critical" | null}. Default: nominal.
struct SimulatedThermal {
    static constexpr std::string_view group = "thermal";

    std::optional<std::string> state = "nominal";

    static bool isKnownState(std::string_view state);

    JSON toJSON() const;
    static SimulatedThermal fromJSON(const JSON& value);

    friend bool operator==(const SimulatedThermal&, const SimulatedThermal&) = default;
};

// The logged-in account: facts/account.json, {"administrator": Bool}. Default: an
// administrator (a member of the admin group).
struct SimulatedAccount {
    static constexpr std::string_view group = "account";

    bool administrator = true;

    JSON toJSON() const;
    static SimulatedAccount fromJSON(const JSON& value);

    friend bool operator==(const SimulatedAccount&, const SimulatedAccount&) = default;
};

// The closed-lid facts by the rule for facts, in the simulated Mac `root` (none on a real
// machine). The sleep setting, the thermal state and sleep requests exist only on the simulated
// Mac; the lid also has a Linux source.
namespace ClosedLidFacts {

// Absent without a simulated Mac, or when its file is missing or does not decode.
std::optional<SimulatedSleepSetting> sleepSetting(const SimulatedRoot& root);
// "nominal", "fair", "serious" or "critical"; absent when unknown.
std::optional<std::string> thermalState(const SimulatedRoot& root);
// The simulated Mac's lid, else the first /proc/acpi/button/lid/*/state.
std::optional<bool> lidClosed(const SimulatedRoot& root,
                              const std::filesystem::path& acpiLidDirectory = "/proc/acpi/button/lid");
// The Linux source alone: "state:      open" or "closed" in <directory>/<name>/state.
std::optional<bool> readACPILid(const std::filesystem::path& directory);

// Asks the simulated Mac to sleep: 0 when it counted the request, its refusal code when told to
// refuse, kIOReturnNotFound when there is no simulated Mac or its file does not decode. Never
// suspends this machine.
std::int32_t requestSleep(const SimulatedRoot& root);

} // namespace ClosedLidFacts

// Runs `change` while holding the simulated Mac's fact lock (<root>/.facts.lock), so that
// read-modify-write changes by different processes never lose one another. The lock file is 0600
// whatever the umask (see openPrivateFile). Throws FileError when it cannot be opened.
void withFactLock(const std::filesystem::path& root, const std::function<void()>& change);

} // namespace oculant

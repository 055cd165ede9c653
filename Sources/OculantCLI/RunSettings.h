#pragma once

#include <filesystem>
#include <optional>

namespace oculant {

// The two safety settings that `oculant run` takes from the application's settings file.
struct RunSettings {
    std::optional<int> batteryFloor; // percent; absent = no floor
    bool lowPowerOverride = false;   // the request's, else the file's "overrideLowPower"

    // "settings.json" in the state directory. No file, or a top level that is not an object:
    // no floor and the request's override. "batteryFloor" as an integer below 1 means no floor,
    // others are clamped to 10...100. Throws FileError for a file that cannot be read and
    // JSONDecodeError for one that is not JSON.
    static RunSettings read(const std::filesystem::path& stateDirectory, bool requestOverride);

    // The largest settings file read, the application's own limit.
    static constexpr std::size_t maximumFileSize = 16 * 1024 * 1024;

    friend bool operator==(const RunSettings&, const RunSettings&) = default;
};

} // namespace oculant

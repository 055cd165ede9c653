/*
 * Reads the battery floor and the low-power override for `oculant run` from settings.json in the
 * state directory. The request's override is set first, so every early return keeps it. A missing
 * file or a top level that is not an object leaves the defaults, and errors thrown while reading
 * or parsing propagate to the caller.
 */
#include "OculantCLI/RunSettings.h"

#include "OculantPlatform/Foundation/Files.h"
#include "OculantPlatform/Foundation/JSONValue.h"

#include <algorithm>
#include <limits>

namespace oculant {

RunSettings RunSettings::read(const std::filesystem::path& stateDirectory, bool requestOverride) {
    RunSettings settings;
    settings.lowPowerOverride = requestOverride;
    const auto data = readBoundedFile(stateDirectory / "settings.json", maximumFileSize);
    if (!data)
        return settings;
    const JSON value = parseStoredJSON(*data);
    if (!value.is_object())
        return settings;
    if (const auto floor = value.find("batteryFloor"); floor != value.end() && floor->is_number_integer()) {
        // Unsigned values above the long long maximum are capped before conversion, e.g. 2^64-1
        // becomes LLONG_MAX and is then clamped to 100.
        const auto percent = floor->is_number_unsigned()
                                 ? static_cast<long long>(std::min<unsigned long long>(
                                       floor->get<unsigned long long>(),
                                       static_cast<unsigned long long>(std::numeric_limits<long long>::max())))
                                 : floor->get<long long>();
        // e.g. 0 or -5 give no floor, 5 becomes 10, 250 becomes 100.
        if (percent >= 1)
            settings.batteryFloor = static_cast<int>(std::clamp<long long>(percent, 10, 100));
    }
    // A true request override wins; the file is consulted only when the request did not ask, and a
    // non-boolean value there is ignored.
    if (!requestOverride)
        if (const auto override = value.find("overrideLowPower"); override != value.end() && override->is_boolean())
            settings.lowPowerOverride = override->get<bool>();
    return settings;
}

} // namespace oculant

#pragma once

#include "OculantPlatform/Foundation/JSON.h"
#include "OculantServices/DriveAlive/DriveAliveVolume.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace oculant {

// The drive-alive preferences: whether it runs, how often each chosen volume is written, and
// the rule for volumes that inherit it.
struct DriveAliveSettings {
    static constexpr std::int64_t minimumIntervalSeconds = 30;
    static constexpr std::int64_t maximumIntervalSeconds = 3600;
    static constexpr std::size_t maximumVolumes = 20;
    static constexpr std::string_view intervalText =
        "Choose a Drive Alive interval from 30 seconds to 1 hour.";
    static constexpr std::string_view volumesText = "Choose up to 20 distinct mounted volumes.";

    bool enabled = false;
    std::int64_t intervalSeconds = 60; // from the end of one write to a volume to the next
    bool onlyWhileAwake = true;
    std::vector<DriveAliveVolume> volumes; // in the order they were chosen

    // Nothing when valid; else the interval message (interval outside 30...3600 seconds), then
    // the volumes message (more than 20, an invalid one, or two with the same id).
    std::optional<std::string> validationMessage() const;

    // The volumes to write now, in order: none while disabled, paused or invalid as a whole,
    // else every eligible volume.
    std::vector<DriveAliveVolume> eligibleVolumes(bool awake, bool paused) const;

    // All four keys, always.
    JSON toJSON() const;
    // Missing or null keys keep their defaults; a wrong type fails the whole record; nothing is
    // limited or clamped. Throws JSONDecodeError.
    static DriveAliveSettings fromJSON(const JSON& value);

    friend bool operator==(const DriveAliveSettings&, const DriveAliveSettings&) = default;
};

} // namespace oculant

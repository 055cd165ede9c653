/*
 * Validates, filters and converts the drive-alive preferences to and from JSON. validationMessage
 * gates eligibleVolumes, so one bad entry stops writes to every volume, not only its own. fromJSON
 * stores whatever numbers it reads, and toJSON writes each field back as stored, so out-of-range
 * values survive a round trip until validation refuses them.
 */
#include "OculantServices/DriveAlive/DriveAliveSettings.h"

#include "OculantPlatform/Foundation/JSONValue.h"

#include <set>

namespace oculant {

std::optional<std::string> DriveAliveSettings::validationMessage() const {
    if (intervalSeconds < minimumIntervalSeconds || intervalSeconds > maximumIntervalSeconds)
        return std::string(intervalText);
    if (volumes.size() > maximumVolumes)
        return std::string(volumesText);
    // insert's second is false on a repeat, so two volumes both with id "uuid:A" fail on the
    // second even when each is valid alone.
    std::set<std::string> ids;
    for (const auto& volume : volumes)
        if (!volume.isValid() || !ids.insert(volume.id).second)
            return std::string(volumesText);
    return std::nullopt;
}

std::vector<DriveAliveVolume> DriveAliveSettings::eligibleVolumes(bool awake, bool paused) const {
    // Validation runs on every call, so intervalSeconds 10, or 21 volumes, empties the list even
    // when each volume alone would be eligible.
    if (!enabled || paused || validationMessage())
        return {};
    std::vector<DriveAliveVolume> eligible;
    for (const auto& volume : volumes)
        if (volume.eligible(awake, onlyWhileAwake))
            eligible.push_back(volume);
    return eligible;
}

JSON DriveAliveSettings::toJSON() const {
    JSON object = JSON::object();
    object["enabled"] = enabled;
    object["intervalSeconds"] = intervalSeconds;
    object["onlyWhileAwake"] = onlyWhileAwake;
    JSON list = JSON::array();
    for (const auto& volume : volumes)
        list.push_back(volume.toJSON());
    object["volumes"] = std::move(list);
    return object;
}

DriveAliveSettings DriveAliveSettings::fromJSON(const JSON& value) {
    json::requireObject(value, "driveAlive");
    DriveAliveSettings settings;
    if (const JSON* enabled = json::optionalKey(value, "enabled"))
        settings.enabled = json::boolean(*enabled, "driveAlive.enabled");
    if (const JSON* interval = json::optionalKey(value, "intervalSeconds"))
        settings.intervalSeconds = json::integer(*interval, "driveAlive.intervalSeconds");
    if (const JSON* onlyWhileAwake = json::optionalKey(value, "onlyWhileAwake"))
        settings.onlyWhileAwake = json::boolean(*onlyWhileAwake, "driveAlive.onlyWhileAwake");
    // A present volumes key must be an array; elements are decoded in order, and any element that
    // fails throws and discards the whole record.
    if (const JSON* list = json::optionalKey(value, "volumes")) {
        if (!list->is_array())
            throw JSONDecodeError("Expected an array for driveAlive.volumes.");
        for (const auto& volume : *list)
            settings.volumes.push_back(DriveAliveVolume::fromJSON(volume));
    }
    return settings;
}

} // namespace oculant

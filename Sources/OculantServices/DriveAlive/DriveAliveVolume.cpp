/*
 * Checks, decides eligibility for and converts one chosen volume. isValid is applied by
 * DriveAliveSettings, and by discovery before it offers a volume; eligible combines the volume's
 * mode with the settings' awake rule. fromJSON enforces no size limits, leaving them to isValid.
 */
#include "OculantServices/DriveAlive/DriveAliveVolume.h"

#include "OculantPlatform/Foundation/Base64.h"
#include "OculantPlatform/Foundation/Graphemes.h"
#include "OculantPlatform/Foundation/JSONValue.h"

namespace oculant {

bool DriveAliveVolume::isValid() const {
    if (id.empty() || id.size() > maximumIdentityBytes)
        return false;
    // The name is measured with graphemeCount rather than size(), so a 255-character name of
    // multi-byte letters passes, while id, path and grant are limited in bytes.
    if (name.empty() || graphemeCount(name) > maximumNameLength)
        return false;
    if (path.empty() || path.front() != '/' || path.find('\0') != std::string::npos ||
        path.size() > maximumPathBytes)
        return false;
    return !grant || grant->size() <= maximumGrantBytes;
}

bool DriveAliveVolume::eligible(bool awake, bool defaultOnlyWhileAwake) const {
    // While awake the mode is never consulted, so even awakeOnly volumes are written.
    if (awake)
        return true;
    switch (mode) {
    case DriveAliveMode::always:
        return true;
    case DriveAliveMode::inherit:
        return !defaultOnlyWhileAwake;
    case DriveAliveMode::awakeOnly:
        return false;
    }
    // Reached only for a value outside the three enumerators, which is then treated like
    // awakeOnly.
    return false;
}

JSON DriveAliveVolume::toJSON() const {
    JSON object = JSON::object();
    object["id"] = id;
    object["name"] = name;
    object["path"] = path;
    object["mode"] = std::string(rawValue(mode));
    if (grant)
        object["grant"] = base64Encode(*grant);
    return object;
}

DriveAliveVolume DriveAliveVolume::fromJSON(const JSON& value) {
    json::requireObject(value, "driveAlive volume");
    DriveAliveVolume volume;
    volume.id = json::string(json::requireKey(value, "id"), "driveAlive volume id");
    volume.name = json::string(json::requireKey(value, "name"), "driveAlive volume name");
    volume.path = json::string(json::requireKey(value, "path"), "driveAlive volume path");
    // mode is looked up directly, so a present but null or non-string mode, or an unknown name
    // like "sometimes", becomes awakeOnly, the mode that is never eligible while asleep; only an
    // absent key keeps inherit.
    const auto mode = value.find("mode");
    if (mode != value.end())
        volume.mode =
            mode->is_string()
                ? driveAliveModeFrom(mode->get_ref<const std::string&>()).value_or(DriveAliveMode::awakeOnly)
                : DriveAliveMode::awakeOnly;
    if (const JSON* grant = json::optionalKey(value, "grant")) {
        // A non-string grant throws from json::string; text that fails to decode throws here, so a
        // bad grant fails the volume rather than being dropped.
        volume.grant = base64Decode(json::string(*grant, "driveAlive volume grant"));
        if (!volume.grant)
            throw JSONDecodeError("Invalid Base64 data for driveAlive volume grant.");
    }
    return volume;
}

} // namespace oculant

/*
 * Encodes and decodes a control request as a JSON object. Encoding always writes the action, the
 * label and the four flags, and adds id, duration and until only when they are set. Decoding
 * requires a known action and leaves every absent member at the struct's default, so a line with
 * only an action keeps defaultLabel and has all flags false.
 */
#include "OculantControl/Protocol/ControlRequest.h"

#include "OculantPlatform/Foundation/JSONValue.h"

namespace oculant {

JSON ControlRequest::toJSON(DateEncoding) const {
    JSON object = JSON::object();
    object["action"] = std::string(rawValue(action));
    if (id)
        object["id"] = id->string();
    object["label"] = label;
    if (duration)
        object["duration"] = *duration;
    if (until)
        object["until"] = *until;
    object["displayAwake"] = displayAwake;
    object["lowPowerOverride"] = lowPowerOverride;
    object["closedLid"] = closedLid;
    object["removeLidPermission"] = removeLidPermission;
    return object;
}

ControlRequest ControlRequest::fromJSON(const JSON& value, DateEncoding) {
    json::requireObject(value, "request");
    ControlRequest request;
    const auto action = controlActionFrom(json::string(json::requireKey(value, "action"), "action"));
    // An action text that names no action fails the whole request rather than falling back to
    // status.
    if (!action)
        throw JSONDecodeError("Unknown control action.");
    request.action = *action;
    if (const auto* id = json::optionalKey(value, "id"))
        request.id = json::uuid(*id, "id");
    if (const auto* label = json::optionalKey(value, "label"))
        request.label = json::string(*label, "label");
    if (const auto* duration = json::optionalKey(value, "duration"))
        request.duration = json::number(*duration, "duration");
    if (const auto* until = json::optionalKey(value, "until"))
        request.until = json::string(*until, "until");
    // An absent flag reads as false; a present one must be a boolean, or decoding throws.
    const auto flag = [&](std::string_view key) {
        const auto* member = json::optionalKey(value, key);
        return member ? json::boolean(*member, key) : false;
    };
    request.displayAwake = flag("displayAwake");
    request.lowPowerOverride = flag("lowPowerOverride");
    request.closedLid = flag("closedLid");
    request.removeLidPermission = flag("removeLidPermission");
    return request;
}

} // namespace oculant

/*
 * Turns a Keep Awake value into its short text, and into one JSON line with both flags and that
 * text.
 */
#include "controls/AwakeControl.h"

#include "OculantPlatform/Foundation/JSON.h"
#include "OculantPlatform/Foundation/JSONValue.h"

namespace oculant {

std::string_view AwakeControl::valueText(const AwakeControlValue& value) {
    // Awake comes before paused, so a value with both set reads "On".
    if (value.awake)
        return "On";
    return value.paused ? "Paused" : "Off";
}

std::string AwakeControl::line(const AwakeControlValue& value) {
    JSON object = JSON::object();
    object["awake"] = value.awake;
    object["paused"] = value.paused;
    object["text"] = std::string(valueText(value));
    return writeJSON(object);
}

} // namespace oculant

/*
 * Converts PowerState to and from a JSON object. onBattery and lowPowerMode are required on
 * reading. batteryPercent is written only when it is known and read only when its key is present.
 */
#include "OculantCore/Holds/PowerState.h"

#include "OculantPlatform/Foundation/JSONValue.h"

namespace oculant {

JSON PowerState::toJSON() const {
    JSON object = JSON::object();
    object["onBattery"] = onBattery;
    // An unknown percent is written as a missing key, not as null.
    if (batteryPercent)
        object["batteryPercent"] = *batteryPercent;
    object["lowPowerMode"] = lowPowerMode;
    return object;
}

PowerState PowerState::fromJSON(const JSON& value) {
    json::requireObject(value, "power state");
    PowerState state;
    state.onBattery = json::boolean(json::requireKey(value, "onBattery"), "onBattery");
    if (const auto* percent = json::optionalKey(value, "batteryPercent"))
        state.batteryPercent = static_cast<int>(json::integer(*percent, "batteryPercent"));
    state.lowPowerMode = json::boolean(json::requireKey(value, "lowPowerMode"), "lowPowerMode");
    return state;
}

} // namespace oculant

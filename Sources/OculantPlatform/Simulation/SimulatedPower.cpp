/*
 * Converts the power-source and Low Power Mode facts to and from their JSON files. Encoding writes
 * every key each time, with a null battery when there is none, so the strict decoder finds each
 * key it requires. Decoding checks each field's type and range first, then the two rules that tie
 * the source to the battery.
 */
#include "OculantPlatform/Simulation/SimulatedPower.h"

#include "OculantPlatform/Foundation/JSONValue.h"
#include "OculantPlatform/Simulation/SimulatedFactDecoding.h"

#include <string>

namespace oculant {

std::string_view SimulatedPowerSource::rawValue(Source source) {
    switch (source) {
    case Source::ac:
        return "ac";
    case Source::battery:
        return "battery";
    }
    // Reached only with a value outside the enumeration, such as one cast from an integer; such a
    // value is spelled "ac".
    return "ac";
}

std::optional<SimulatedPowerSource::Source> SimulatedPowerSource::sourceFrom(std::string_view rawValue) {
    if (rawValue == "ac")
        return Source::ac;
    if (rawValue == "battery")
        return Source::battery;
    // Any other spelling, including a different case such as "AC", gives no source, and fromJSON
    // turns that into a decode error.
    return std::nullopt;
}

JSON SimulatedPowerSource::toJSON() const {
    JSON object = JSON::object();
    object["source"] = std::string(rawValue(source));
    if (battery) {
        JSON b = JSON::object();
        b["percent"] = battery->percent;
        b["charging"] = battery->charging;
        object["battery"] = b;
    } else {
        // Written as an explicit null rather than left out, because fromJSON requires the battery
        // key to be present.
        object["battery"] = nullptr;
    }
    return object;
}

SimulatedPowerSource SimulatedPowerSource::fromJSON(const JSON& value) {
    requireOnlyKeys(value, {"source", "battery"}, "power-source");
    SimulatedPowerSource result;
    const auto source = sourceFrom(json::string(json::requireKey(value, "source"), "source"));
    if (!source)
        throw JSONDecodeError("The power source must be \"ac\" or \"battery\".");
    result.source = *source;
    const JSON& battery = json::requireKey(value, "battery");
    if (!battery.is_null()) {
        requireOnlyKeys(battery, {"percent", "charging"}, "battery");
        // The 0 to 100 check comes before the cast to int, so the cast never sees an out-of-range
        // value.
        const auto percent = json::integer(json::requireKey(battery, "percent"), "percent");
        if (percent < 0 || percent > 100)
            throw JSONDecodeError("The battery percent must be 0 to 100.");
        result.battery = Battery{static_cast<int>(percent),
                                 json::boolean(json::requireKey(battery, "charging"), "charging")};
    }
    // These rules run only after both fields have decoded, and this first test ensures the battery
    // is present before the next one dereferences it. Example: {"source": "battery", "battery":
    // {"percent": 40, "charging": true}} passes the range check but is rejected by the second
    // rule.
    if (result.source == Source::battery && !result.battery)
        throw JSONDecodeError("A Mac without a battery can't run on battery power.");
    if (result.source == Source::battery && result.battery->charging)
        throw JSONDecodeError("The battery can't charge on battery power.");
    return result;
}

JSON SimulatedLowPowerMode::toJSON() const {
    JSON object = JSON::object();
    object["enabled"] = enabled;
    return object;
}

SimulatedLowPowerMode SimulatedLowPowerMode::fromJSON(const JSON& value) {
    requireOnlyKeys(value, {"enabled"}, "low-power-mode");
    // Only "enabled" may appear, and it must decode as a Boolean.
    return SimulatedLowPowerMode{json::boolean(json::requireKey(value, "enabled"), "enabled")};
}

} // namespace oculant

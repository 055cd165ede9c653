/*
 * Decodes the time of the last user input from the simulated Mac's idle fact and turns it into
 * idle seconds relative to the caller's `now`. There is no Linux source.
 */
#include "OculantPlatform/Foundation/JSONValue.h"
#include "OculantPlatform/Simulation/SimulatedFactDecoding.h"
#include "OculantPlatform/Simulation/SimulatedFacts.h"
#include "OculantPlatform/Simulation/SimulatedIdle.h"

namespace oculant {

JSON SimulatedIdle::toJSON() const {
    JSON object = JSON::object();
    // The time is written as seconds since 1970; null stands for an unknown last input.
    object["lastInput"] = lastInput ? json::encodeDate(*lastInput, DateEncoding::since1970) : JSON(nullptr);
    return object;
}

SimulatedIdle SimulatedIdle::fromJSON(const JSON& value) {
    requireOnlyKeys(value, {"lastInput"}, "idle");
    SimulatedIdle result;
    const JSON& lastInput = json::requireKey(value, "lastInput");
    // A null leaves lastInput absent.
    if (!lastInput.is_null())
        result.lastInput = json::date1970(lastInput, "lastInput");
    return result;
}

std::optional<double> SimulatedIdle::idleSeconds(const SimulatedRoot& root, Date now) {
    const auto fact = readSimulatedFact<SimulatedIdle>(root, group, &SimulatedIdle::fromJSON);
    // No fact, a file that doesn't decode, and a null lastInput all give absent.
    if (!fact || !fact->lastInput)
        return std::nullopt;
    return now.since(*fact->lastInput);
}

} // namespace oculant

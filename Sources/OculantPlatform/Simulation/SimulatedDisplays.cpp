/*
 * Encodes and strictly decodes the simulated display list and reads it from the simulated Mac
 * only. All three keys null stand for a list that can't be read.
 */
#include "OculantPlatform/Foundation/JSONValue.h"
#include "OculantPlatform/Simulation/SimulatedFactDecoding.h"
#include "OculantPlatform/Simulation/SimulatedFacts.h"
#include "OculantPlatform/Simulation/SimulatedDisplays.h"

namespace oculant {

JSON SimulatedDisplays::toJSON() const {
    JSON object = JSON::object();
    // An absent list writes null for all three keys, which fromJSON reads back as absent.
    object["count"] = list ? JSON(list->count) : JSON(nullptr);
    object["external"] = list ? JSON(list->external) : JSON(nullptr);
    object["mirrored"] = list ? JSON(list->mirrored) : JSON(nullptr);
    return object;
}

SimulatedDisplays SimulatedDisplays::fromJSON(const JSON& value) {
    requireOnlyKeys(value, {"count", "external", "mirrored"}, "displays");
    const JSON& count = json::requireKey(value, "count");
    const JSON& external = json::requireKey(value, "external");
    const JSON& mirrored = json::requireKey(value, "mirrored");
    SimulatedDisplays result;
    // Only all three null means the list can't be read, and all three keys must be present either
    // way.
    if (count.is_null() && external.is_null() && mirrored.is_null()) {
        result.list.reset();
        return result;
    }
    List list{json::integer(count, "count"), json::integer(external, "external"), json::boolean(mirrored, "mirrored")};
    // Example: 33 displays fail here. 2 displays with 3 external fail the next check; 2 with 2
    // external pass.
    if (list.count < 0 || list.count > maximumCount)
        throw JSONDecodeError("The display count must be 0 to 32.");
    if (list.external < 0 || list.external > list.count)
        throw JSONDecodeError("The external displays must be 0 to the display count.");
    result.list = list;
    return result;
}

std::optional<SimulatedDisplays::List> SimulatedDisplays::read(const SimulatedRoot& root) {
    const auto fact = readSimulatedFact<SimulatedDisplays>(root, group, &SimulatedDisplays::fromJSON);
    // A missing or undecodable fact and a list that can't be read both give absent.
    return fact ? fact->list : std::nullopt;
}

} // namespace oculant

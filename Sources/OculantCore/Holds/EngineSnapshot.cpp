/*
 * Converts the engine's persisted state, its hold list and its automation pause flag, to and from
 * a JSON object. Each hold is handed to Hold's own conversion with the same date encoding.
 * Decoding stops at the first hold that fails, throwing that hold's error.
 */
#include "OculantCore/Holds/EngineSnapshot.h"

#include "OculantPlatform/Foundation/JSONValue.h"

namespace oculant {

JSON EngineSnapshot::toJSON(DateEncoding dates) const {
    JSON array = JSON::array();
    for (const auto& hold : holds)
        array.push_back(hold.toJSON(dates));
    JSON object = JSON::object();
    object["holds"] = std::move(array);
    object["automationPaused"] = automationPaused;
    return object;
}

EngineSnapshot EngineSnapshot::fromJSON(const JSON& value, DateEncoding dates) {
    json::requireObject(value, "snapshot");
    const JSON& holds = json::requireKey(value, "holds");
    if (!holds.is_array())
        throw JSONDecodeError("Expected an array for holds.");
    EngineSnapshot snapshot;
    // Holds keep their array order, which equality and the next write both preserve.
    for (const auto& item : holds)
        snapshot.holds.push_back(Hold::fromJSON(item, dates));
    snapshot.automationPaused = json::boolean(json::requireKey(value, "automationPaused"), "automationPaused");
    return snapshot;
}

} // namespace oculant

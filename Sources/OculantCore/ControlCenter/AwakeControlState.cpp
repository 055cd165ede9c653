/*
 * Builds the Control Center's awake record from the engine's holds and answers whether that record
 * shows the machine awake at a given moment. It also converts the record to and from the JSON of
 * the shared file.
 */
#include "OculantCore/ControlCenter/AwakeControlState.h"

#include "OculantPlatform/Foundation/JSONValue.h"

namespace oculant {

AwakeControlState::AwakeControlState(const EngineSnapshot& snapshot, std::int32_t pid)
    : AwakeControlState(snapshot.holds, snapshot.automationPaused, pid) {}

AwakeControlState::AwakeControlState(const std::vector<Hold>& holds, bool paused, std::int32_t pid)
    : appPID(pid), automationPaused(paused) {
    // The first hold without an expiry ends the scan: it marks the state indefinite and drops any
    // expiry already seen. For example, expiries 10:00, none, 12:00 give an indefinite state with
    // no expiry. No holds leave both unset.
    for (const auto& hold : holds) {
        if (!hold.expiry) {
            hasIndefiniteHold = true;
            latestExpiry.reset();
            return;
        }
        if (!latestExpiry || *latestExpiry < *hold.expiry)
            latestExpiry = hold.expiry;
    }
}

bool AwakeControlState::isAwake(Date at, bool hostIsRunning) const {
    if (!hostIsRunning)
        return false;
    if (hasIndefiniteHold)
        return true;
    // An expiry equal to `at` already counts as not awake.
    return latestExpiry && *latestExpiry > at;
}

JSON AwakeControlState::toJSON() const {
    JSON object = JSON::object();
    object["schemaVersion"] = schemaVersion;
    object["appPID"] = appPID;
    object["automationPaused"] = automationPaused;
    object["hasIndefiniteHold"] = hasIndefiniteHold;
    // With no expiry no key is written, and `fromJSON` then leaves the field empty, so the record
    // round-trips.
    if (latestExpiry)
        object["latestExpiry"] = json::encodeDate(*latestExpiry, DateEncoding::since2001);
    return object;
}

AwakeControlState AwakeControlState::fromJSON(const JSON& value) {
    json::requireObject(value, "awake state");
    AwakeControlState state;
    // A missing or mistyped required key throws, and only "latestExpiry" may be absent.
    state.schemaVersion = json::integer(json::requireKey(value, "schemaVersion"), "schemaVersion");
    state.appPID = json::integer32(json::requireKey(value, "appPID"), "appPID");
    state.automationPaused = json::boolean(json::requireKey(value, "automationPaused"), "automationPaused");
    state.hasIndefiniteHold = json::boolean(json::requireKey(value, "hasIndefiniteHold"), "hasIndefiniteHold");
    if (const auto* expiry = json::optionalKey(value, "latestExpiry"))
        state.latestExpiry = json::date2001(*expiry, "latestExpiry");
    return state;
}

} // namespace oculant

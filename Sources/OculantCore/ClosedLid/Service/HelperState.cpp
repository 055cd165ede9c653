// The closed-lid service's state as one snapshot.
#include "OculantCore/ClosedLid/Service/HelperState.h"

#include "OculantPlatform/Foundation/JSONValue.h"
#include "OculantPlatform/Foundation/RawValueTable.h"

namespace oculant {

// Eight fields are always written; `leaseID`, `leaseRemainingSeconds`, `stopReason` and `message`
// only when set.
JSON HelperState::toJSON() const {
    JSON object = JSON::object();
    object["protocolVersion"] = protocolVersion;
    object["buildIdentity"] = buildIdentity;
    // The UUIDs `generation` and `leaseID` go out in their string form and come back through
    // json::uuid.
    object["generation"] = generation.string();
    object["ready"] = ready;
    // `phase` and `stopReason` travel as their raw names from the HelperPhase and
    // ClosedLidStopReason tables.
    object["phase"] = std::string(rawValue(phase));
    object["enabled"] = enabled;
    if (leaseID)
        object["leaseID"] = leaseID->string();
    if (leaseRemainingSeconds)
        object["leaseRemainingSeconds"] = *leaseRemainingSeconds;
    // Both are nested objects written by their own toJSON, and fromJSON requires both keys back.
    object["readback"] = readback.toJSON();
    object["environment"] = environment.toJSON();
    if (stopReason)
        object["stopReason"] = std::string(rawValue(*stopReason));
    if (message)
        object["message"] = *message;
    return object;
}

// Fails on the first missing required key or wrong type, so a client never sees a partly filled
// state.
HelperState HelperState::fromJSON(const JSON& value) {
    json::requireObject(value, "closed-lid state");
    HelperState state;
    // Kept as sent; nothing here checks it against the protocol version.
    state.protocolVersion = json::integer(json::requireKey(value, "protocolVersion"), "protocolVersion");
    state.buildIdentity = json::string(json::requireKey(value, "buildIdentity"), "buildIdentity");
    state.generation = json::uuid(json::requireKey(value, "generation"), "generation");
    state.ready = json::boolean(json::requireKey(value, "ready"), "ready");
    state.phase = detail::decodeRawValue(json::requireKey(value, "phase"), "phase", helperPhaseFrom);
    state.enabled = json::boolean(json::requireKey(value, "enabled"), "enabled");
    if (const auto* lease = json::optionalKey(value, "leaseID"))
        state.leaseID = json::uuid(*lease, "leaseID");
    if (const auto* remaining = json::optionalKey(value, "leaseRemainingSeconds"))
        state.leaseRemainingSeconds = json::number(*remaining, "leaseRemainingSeconds");
    state.readback = ClosedLidReadback::fromJSON(json::requireKey(value, "readback"));
    state.environment = ClosedLidEnvironment::fromJSON(json::requireKey(value, "environment"));
    // A stop reason outside closedLidStopReasonFrom's names fails the whole state, and with it any
    // reply carrying it.
    if (const auto* reason = json::optionalKey(value, "stopReason"))
        state.stopReason = detail::decodeRawValue(*reason, "stopReason", closedLidStopReasonFrom);
    if (const auto* message = json::optionalKey(value, "message"))
        state.message = json::string(*message, "message");
    return state;
}

} // namespace oculant

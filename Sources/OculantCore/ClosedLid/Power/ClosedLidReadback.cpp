// One reading of the system sleep setting, live and stored.
#include "OculantCore/ClosedLid/Power/ClosedLidReadback.h"

#include "OculantPlatform/Foundation/JSONValue.h"

namespace oculant {

JSON ClosedLidReadback::toJSON() const {
    JSON object = JSON::object();
    // Absent values are left out rather than written as null, so a half-read setting comes back
    // through fromJSON with the other value still absent.
    if (effectiveDisabled)
        object["effectiveDisabled"] = *effectiveDisabled;
    if (storedDisabled)
        object["storedDisabled"] = *storedDisabled;
    return object;
}

ClosedLidReadback ClosedLidReadback::fromJSON(const JSON& value) {
    // Input that is not an object throws; a missing key leaves its value absent, while a present
    // key whose value is not a boolean throws.
    json::requireObject(value, "closed-lid readback");
    ClosedLidReadback readback;
    if (const auto* effective = json::optionalKey(value, "effectiveDisabled"))
        readback.effectiveDisabled = json::boolean(*effective, "effectiveDisabled");
    if (const auto* stored = json::optionalKey(value, "storedDisabled"))
        readback.storedDisabled = json::boolean(*stored, "storedDisabled");
    return readback;
}

} // namespace oculant

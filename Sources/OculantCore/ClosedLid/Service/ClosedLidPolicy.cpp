// The closed-lid safety limits a client asks for.
#include "OculantCore/ClosedLid/Service/ClosedLidPolicy.h"

#include "OculantPlatform/Foundation/JSONValue.h"

namespace oculant {

// Writes each field under a key spelled like the field, the same four keys fromJSON requires, so a
// written policy reads back equal; neither side checks the ranges.
JSON ClosedLidPolicy::toJSON() const {
    JSON object = JSON::object();
    object["batteryFloor"] = batteryFloor;
    object["maximumBatteryClosedSeconds"] = maximumBatteryClosedSeconds;
    object["acOnly"] = acOnly;
    object["overrideLowPower"] = overrideLowPower;
    return object;
}

// Reads the keys in order, and the first missing key or wrong-typed value throws, so no partly
// filled policy is ever returned.
ClosedLidPolicy ClosedLidPolicy::fromJSON(const JSON& value) {
    json::requireObject(value, "closed-lid policy");
    ClosedLidPolicy policy;
    policy.batteryFloor = json::integer(json::requireKey(value, "batteryFloor"), "batteryFloor");
    policy.maximumBatteryClosedSeconds =
        json::number(json::requireKey(value, "maximumBatteryClosedSeconds"), "maximumBatteryClosedSeconds");
    policy.acOnly = json::boolean(json::requireKey(value, "acOnly"), "acOnly");
    policy.overrideLowPower = json::boolean(json::requireKey(value, "overrideLowPower"), "overrideLowPower");
    return policy;
}

} // namespace oculant

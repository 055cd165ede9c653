// One request to the closed-lid service.
#include "OculantCore/ClosedLid/Service/HelperRequest.h"

#include "OculantPlatform/Foundation/JSONValue.h"
#include "OculantPlatform/Foundation/RawValueTable.h"

namespace oculant {

// `action` goes out as its raw name, and `protocolVersion` is written even when it holds the
// default.
JSON HelperRequest::toJSON() const {
    JSON object = JSON::object();
    object["action"] = std::string(rawValue(action));
    if (leaseID)
        object["leaseID"] = leaseID->string();
    if (policy)
        object["policy"] = policy->toJSON();
    object["protocolVersion"] = protocolVersion;
    return object;
}

HelperRequest HelperRequest::fromJSON(const JSON& value) {
    json::requireObject(value, "closed-lid request");
    HelperRequest request;
    // The action name must be one of helperActionFrom's; any other name fails decoding.
    request.action = detail::decodeRawValue(json::requireKey(value, "action"), "action", helperActionFrom);
    if (const auto* lease = json::optionalKey(value, "leaseID"))
        request.leaseID = json::uuid(*lease, "leaseID");
    // A policy present is decoded whatever the action, so a malformed policy fails even a
    // heartbeat, which ignores it.
    if (const auto* policy = json::optionalKey(value, "policy"))
        request.policy = ClosedLidPolicy::fromJSON(*policy);
    // A required key, kept as sent: decoding never compares it with
    // HelperIdentity::protocolVersion.
    request.protocolVersion = json::integer(json::requireKey(value, "protocolVersion"), "protocolVersion");
    return request;
}

} // namespace oculant

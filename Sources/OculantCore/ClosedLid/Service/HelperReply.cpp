// The closed-lid service's answer to one request.
#include "OculantCore/ClosedLid/Service/HelperReply.h"

#include "OculantPlatform/Foundation/JSONValue.h"

namespace oculant {

// Only `ok` is written every time; `code`, `message` and `state` appear only when set.
JSON HelperReply::toJSON() const {
    JSON object = JSON::object();
    object["ok"] = ok;
    if (code)
        object["code"] = *code;
    if (message)
        object["message"] = *message;
    if (state)
        object["state"] = state->toJSON();
    return object;
}

// `ok` is the only required key. Each optional present is type-checked, so a `code` that is not a
// string fails the whole reply.
HelperReply HelperReply::fromJSON(const JSON& value) {
    json::requireObject(value, "closed-lid reply");
    HelperReply reply;
    reply.ok = json::boolean(json::requireKey(value, "ok"), "ok");
    if (const auto* code = json::optionalKey(value, "code"))
        reply.code = json::string(*code, "code");
    if (const auto* message = json::optionalKey(value, "message"))
        reply.message = json::string(*message, "message");
    // A nested state is decoded with all of HelperState's own required keys, so any fault in it
    // fails the reply too.
    if (const auto* state = json::optionalKey(value, "state"))
        reply.state = HelperState::fromJSON(*state);
    return reply;
}

} // namespace oculant

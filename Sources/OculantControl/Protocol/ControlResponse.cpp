/*
 * Builds, encodes and decodes the application's reply to a control request. failure gives the
 * shape of every refused request. toJSON writes ok always and each optional member only when set,
 * and fromJSON reads the same names back. fromWire is the path for a reply line: it lets HoldsJSON
 * read the snapshot straight from the text and hands the rest to WireJSON::decode, and it decodes
 * the whole line the general way when the quick reader declines.
 */
#include "OculantControl/Protocol/ControlResponse.h"

#include "OculantControl/Protocol/WireJSON.h"
#include "OculantCore/Holds/HoldsJSON.h"
#include "OculantPlatform/Foundation/JSONValue.h"

namespace oculant {

ControlResponse ControlResponse::failure(std::string message, std::string code,
                                         std::optional<EngineSnapshot> snapshot) {
    ControlResponse response;
    response.ok = false;
    // A snapshot may ride along, so a refused request still shows the holds as they stand after
    // it.
    response.snapshot = std::move(snapshot);
    response.message = std::move(message);
    response.code = std::move(code);
    return response;
}

JSON ControlResponse::toJSON(DateEncoding dates) const {
    JSON object = JSON::object();
    object["ok"] = ok;
    if (id)
        object["id"] = id->string();
    if (snapshot)
        object["snapshot"] = snapshot->toJSON(dates);
    if (message)
        object["message"] = *message;
    if (code)
        object["code"] = *code;
    if (helper)
        object["helper"] = helper->toJSON();
    if (helperInstallation)
        object["helperInstallation"] = *helperInstallation;
    if (lidPermission)
        object["lidPermission"] = *lidPermission;
    if (appPID)
        object["appPID"] = *appPID;
    if (sleepRestore)
        object["sleepRestore"] = *sleepRestore;
    return object;
}

ControlResponse ControlResponse::fromJSON(const JSON& value, DateEncoding dates) {
    json::requireObject(value, "response");
    ControlResponse response;
    response.ok = json::boolean(json::requireKey(value, "ok"), "ok");
    if (const auto* id = json::optionalKey(value, "id"))
        response.id = json::uuid(*id, "id");
    if (const auto* snapshot = json::optionalKey(value, "snapshot"))
        response.snapshot = EngineSnapshot::fromJSON(*snapshot, dates);
    if (const auto* message = json::optionalKey(value, "message"))
        response.message = json::string(*message, "message");
    if (const auto* code = json::optionalKey(value, "code"))
        response.code = json::string(*code, "code");
    if (const auto* helper = json::optionalKey(value, "helper"))
        response.helper = HelperState::fromJSON(*helper);
    if (const auto* installation = json::optionalKey(value, "helperInstallation"))
        response.helperInstallation = json::string(*installation, "helperInstallation");
    if (const auto* permission = json::optionalKey(value, "lidPermission"))
        response.lidPermission = json::string(*permission, "lidPermission");
    // Read as a 32-bit integer to match the field's type.
    if (const auto* pid = json::optionalKey(value, "appPID"))
        response.appPID = json::integer32(*pid, "appPID");
    if (const auto* restore = json::optionalKey(value, "sleepRestore"))
        response.sleepRestore = json::string(*restore, "sleepRestore");
    return response;
}

bool operator==(const ControlResponse& a, const ControlResponse& b) {
    const auto sameSnapshot = [](const std::optional<EngineSnapshot>& x,
                                 const std::optional<EngineSnapshot>& y) {
        if (x.has_value() != y.has_value())
            return false;
        // Two snapshots count as equal when both are absent, or when their holds and pause flags
        // match; no other part of EngineSnapshot is compared.
        return !x || (x->holds == y->holds && x->automationPaused == y->automationPaused);
    };
    return a.ok == b.ok && a.id == b.id && sameSnapshot(a.snapshot, b.snapshot) && a.message == b.message &&
           a.code == b.code && a.helper == b.helper && a.helperInstallation == b.helperInstallation &&
           a.lidPermission == b.lidPermission && a.appPID == b.appPID && a.sleepRestore == b.sleepRestore;
}

ControlResponse ControlResponse::fromWire(std::string_view bytes) {
    // The quick reader takes the snapshot only from text the general reader takes, the same
    // way; the rest of the reply is then read without it.
    auto snapshot = HoldsJSON::readSnapshot(bytes, DateEncoding::since1970, HoldsJSON::Place::replyMember);
    // When the quick reader gives nothing, the whole line goes through the general reader, and any
    // decoding error comes from there.
    if (!snapshot)
        return WireJSON::decode<ControlResponse>(bytes);
    // The snapshot member is cut out of the text before decoding, so the general reader never
    // builds a JSON value for what may be thousands of holds; the snapshot read above then takes
    // its place.
    ControlResponse response = WireJSON::decode<ControlResponse>(WireJSON::withoutTopLevelMember(bytes, "snapshot"));
    response.snapshot = std::move(*snapshot);
    return response;
}

} // namespace oculant

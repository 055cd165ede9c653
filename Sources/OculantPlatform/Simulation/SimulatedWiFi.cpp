/*
 * Encodes and strictly decodes the Wi-Fi fact, storing SSIDs as hexadecimal text, and reads or
 * answers it through the shared simulated-fact helpers. fromJSON checks the status range of both
 * authorization and request with one helper and validates each interface in turn. It keeps a null
 * interface list apart from an empty one. answerRequest hands this type to the generic permission
 * template, which uses its group, authorization, request, fromJSON and toJSON members.
 */
#include "OculantPlatform/Simulation/SimulatedWiFi.h"

#include "OculantPlatform/Foundation/Hex.h"
#include "OculantPlatform/Foundation/JSONValue.h"
#include "OculantPlatform/Simulation/SimulatedFactDecoding.h"
#include "OculantPlatform/Simulation/SimulatedFacts.h"
#include "OculantPlatform/Simulation/SimulatedPermissionRequest.h"

namespace oculant {

namespace {

std::int64_t status(const JSON& value, std::string_view key) {
    const std::int64_t raw = json::integer(value, key);
    // With maximumStatus at 4, a value of 5 or -1 fails. The key name goes into the message so the
    // error shows which field was wrong.
    if (raw < 0 || raw > SimulatedWiFi::maximumStatus)
        throw JSONDecodeError("The Wi-Fi " + std::string(key) + " must be 0 to 4.");
    return raw;
}

std::vector<std::uint8_t> bytesFromHex(const std::string& text) {
    // A failed parse becomes a decode error, so a malformed SSID rejects the whole file.
    auto bytes = Hex::parseBytes(text);
    if (!bytes)
        throw JSONDecodeError("An SSID must be whole bytes in hexadecimal.");
    return std::move(*bytes);
}

std::string hexFromBytes(const std::vector<std::uint8_t>& bytes) {
    std::string text;
    // Each byte is appended as hex text, the reverse of bytesFromHex. An SSID with no bytes gives
    // an empty string, not null.
    for (const auto byte : bytes)
        Hex::appendByte(text, byte);
    return text;
}

} // namespace

JSON SimulatedWiFi::toJSON() const {
    JSON object = JSON::object();
    object["locationServices"] = locationServices;
    object["authorization"] = authorization;
    // Written as null when absent, because fromJSON requires the key.
    object["request"] = request ? JSON(*request) : JSON(nullptr);
    if (interfaces) {
        JSON list = JSON::array();
        for (const auto& interface : *interfaces) {
            JSON entry = JSON::object();
            entry["name"] = interface.name;
            entry["power"] = interface.power;
            entry["ssid"] = interface.ssid ? JSON(hexFromBytes(*interface.ssid)) : JSON(nullptr);
            list.push_back(std::move(entry));
        }
        object["interfaces"] = std::move(list);
    } else {
        // Written as null rather than left out, so fromJSON, which requires the key, can restore
        // an absent list.
        object["interfaces"] = nullptr;
    }
    return object;
}

SimulatedWiFi SimulatedWiFi::fromJSON(const JSON& value) {
    requireOnlyKeys(value, {"locationServices", "authorization", "request", "interfaces"}, "wifi");
    SimulatedWiFi result;
    result.locationServices = json::boolean(json::requireKey(value, "locationServices"), "locationServices");
    result.authorization = status(json::requireKey(value, "authorization"), "authorization");
    const JSON& request = json::requireKey(value, "request");
    result.request = request.is_null() ? std::nullopt : std::optional(status(request, "request"));
    const JSON& interfaces = json::requireKey(value, "interfaces");
    if (interfaces.is_null()) {
        // The member default holds one interface, so it is reset explicitly; without the reset, a
        // null in the file would decode as one default en0 interface.
        result.interfaces.reset();
        return result;
    }
    if (!interfaces.is_array())
        throw JSONDecodeError("The Wi-Fi interfaces must be a list or null.");
    // emplace replaces the default one-interface list with an empty one, so an empty array decodes
    // as no interfaces rather than as the default.
    result.interfaces.emplace();
    for (const JSON& entry : interfaces) {
        requireOnlyKeys(entry, {"name", "power", "ssid"}, "Wi-Fi interface");
        Interface interface;
        interface.name = json::string(json::requireKey(entry, "name"), "name");
        // Only an empty name is refused; two interfaces with the same name are both kept.
        if (interface.name.empty())
            throw JSONDecodeError("A Wi-Fi interface needs a name.");
        interface.power = json::boolean(json::requireKey(entry, "power"), "power");
        const JSON& ssid = json::requireKey(entry, "ssid");
        if (!ssid.is_null())
            interface.ssid = bytesFromHex(json::string(ssid, "ssid"));
        result.interfaces->push_back(std::move(interface));
    }
    return result;
}

std::optional<SimulatedWiFi> SimulatedWiFi::read(const SimulatedRoot& root) {
    // The strict decoder is passed in, so its rules decide when the file counts as not decoding.
    return readSimulatedFact<SimulatedWiFi>(root, group, &SimulatedWiFi::fromJSON);
}

void SimulatedWiFi::answerRequest(const SimulatedRoot& root) {
    answerSimulatedPermissionRequest<SimulatedWiFi>(root);
}

} // namespace oculant

/*
 * Encodes and strictly decodes the Bluetooth fact, reads it from a simulated root, and hands
 * answering a pending permission request to the shared permission-request template. Authorization,
 * state and the optional request are bare integers kept within the type's maximums. Devices keep
 * their list order.
 */
#include "OculantPlatform/Simulation/SimulatedBluetooth.h"

#include "OculantPlatform/Foundation/JSONValue.h"
#include "OculantPlatform/Simulation/SimulatedFactDecoding.h"
#include "OculantPlatform/Simulation/SimulatedFacts.h"
#include "OculantPlatform/Simulation/SimulatedPermissionRequest.h"

namespace oculant {

namespace {

// The range 0 to maximum is inclusive, so with a maximum of 3 the value 3 passes while 4 or -1
// throws. The key serves both as the integer decoder's context and in the message.
std::int64_t ranged(const JSON& value, std::string_view key, std::int64_t maximum) {
    const std::int64_t raw = json::integer(value, key);
    if (raw < 0 || raw > maximum)
        throw JSONDecodeError("The Bluetooth " + std::string(key) + " must be 0 to " + std::to_string(maximum) +
                              ".");
    return raw;
}

} // namespace

JSON SimulatedBluetooth::toJSON() const {
    JSON object = JSON::object();
    object["authorization"] = authorization;
    object["state"] = state;
    // An absent request is written as null because fromJSON requires the key.
    object["request"] = request ? JSON(*request) : JSON(nullptr);
    JSON list = JSON::array();
    for (const auto& device : devices) {
        JSON entry = JSON::object();
        entry["address"] = device.address;
        entry["name"] = device.name ? JSON(*device.name) : JSON(nullptr);
        entry["connected"] = device.connected;
        list.push_back(std::move(entry));
    }
    object["devices"] = std::move(list);
    return object;
}

SimulatedBluetooth SimulatedBluetooth::fromJSON(const JSON& value) {
    requireOnlyKeys(value, {"authorization", "state", "request", "devices"}, "bluetooth");
    SimulatedBluetooth result;
    result.authorization = ranged(json::requireKey(value, "authorization"), "authorization", maximumAuthorization);
    result.state = ranged(json::requireKey(value, "state"), "state", maximumState);
    const JSON& request = json::requireKey(value, "request");
    // The request is checked against the authorization maximum, not the state maximum. Null leaves
    // it absent.
    result.request =
        request.is_null() ? std::nullopt : std::optional(ranged(request, "request", maximumAuthorization));
    const JSON& devices = json::requireKey(value, "devices");
    if (!devices.is_array())
        throw JSONDecodeError("The Bluetooth devices must be a list.");
    for (const JSON& entry : devices) {
        requireOnlyKeys(entry, {"address", "name", "connected"}, "Bluetooth device");
        Device device;
        // The address is any string, with no format or uniqueness check. Duplicates are kept.
        device.address = json::string(json::requireKey(entry, "address"), "address");
        const JSON& name = json::requireKey(entry, "name");
        if (!name.is_null())
            device.name = json::string(name, "name");
        device.connected = json::boolean(json::requireKey(entry, "connected"), "connected");
        result.devices.push_back(std::move(device));
    }
    return result;
}

std::optional<SimulatedBluetooth> SimulatedBluetooth::read(const SimulatedRoot& root) {
    return readSimulatedFact<SimulatedBluetooth>(root, group, &SimulatedBluetooth::fromJSON);
}

void SimulatedBluetooth::answerRequest(const SimulatedRoot& root) {
    answerSimulatedPermissionRequest<SimulatedBluetooth>(root);
}

} // namespace oculant

/*
 * Encodes and strictly decodes the audio-output fact and reads it from a simulated root. Devices
 * keep their list order and may repeat. Uids and names get no content check, and the default uid
 * is not checked against the list.
 */
#include "OculantPlatform/Simulation/SimulatedAudioOutput.h"

#include "OculantPlatform/Foundation/JSONValue.h"
#include "OculantPlatform/Simulation/SimulatedFactDecoding.h"
#include "OculantPlatform/Simulation/SimulatedFacts.h"

namespace oculant {

JSON SimulatedAudioOutput::toJSON() const {
    JSON list = JSON::array();
    for (const auto& device : devices) {
        JSON entry = JSON::object();
        entry["uid"] = device.uid;
        entry["name"] = device.name ? JSON(*device.name) : JSON(nullptr);
        entry["output"] = device.output;
        list.push_back(entry);
    }
    JSON object = JSON::object();
    object["devices"] = list;
    // Absent optionals are written as null because fromJSON requires every key, "default" and each
    // device's "name" included.
    object["default"] = defaultUID ? JSON(*defaultUID) : JSON(nullptr);
    object["restarts"] = restarts;
    return object;
}

SimulatedAudioOutput SimulatedAudioOutput::fromJSON(const JSON& value) {
    requireOnlyKeys(value, {"devices", "default", "restarts"}, "audio-output");
    SimulatedAudioOutput result;
    const JSON& devices = json::requireKey(value, "devices");
    if (!devices.is_array())
        throw JSONDecodeError("The audio devices must be a list.");
    for (const JSON& entry : devices) {
        requireOnlyKeys(entry, {"uid", "name", "output"}, "audio device");
        Device device;
        // An empty uid is accepted.
        device.uid = json::string(json::requireKey(entry, "uid"), "uid");
        if (const JSON& name = json::requireKey(entry, "name"); !name.is_null())
            device.name = json::string(name, "name");
        device.output = json::boolean(json::requireKey(entry, "output"), "output");
        result.devices.push_back(std::move(device));
    }
    // A default uid that names no listed device still decodes.
    if (const JSON& defaultUID = json::requireKey(value, "default"); !defaultUID.is_null())
        result.defaultUID = json::string(defaultUID, "default");
    // json::integer decides which numbers fit. Only the sign is checked here, so -1 throws and 0
    // passes.
    result.restarts = json::integer(json::requireKey(value, "restarts"), "restarts");
    if (result.restarts < 0)
        throw JSONDecodeError("The restart count can't be negative.");
    return result;
}

std::optional<SimulatedAudioOutput> SimulatedAudioOutput::read(const SimulatedRoot& root) {
    return readSimulatedFact<SimulatedAudioOutput>(root, group, &SimulatedAudioOutput::fromJSON);
}

} // namespace oculant

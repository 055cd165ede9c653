/*
 * Keeps the usb-devices fact's entries as raw JSON objects. Decoding checks only the outer shape,
 * and encoding writes the list back unchanged.
 */
#include "OculantPlatform/Simulation/SimulatedUSBDevices.h"

#include "OculantPlatform/Foundation/JSONValue.h"
#include "OculantPlatform/Simulation/SimulatedFactDecoding.h"

namespace oculant {

JSON SimulatedUSBDevices::toJSON() const {
    JSON object = JSON::object();
    object["devices"] = JSON(devices);
    return object;
}

SimulatedUSBDevices SimulatedUSBDevices::fromJSON(const JSON& value) {
    requireOnlyKeys(value, {"devices"}, "usb-devices");
    const JSON& devices = json::requireKey(value, "devices");
    if (!devices.is_array())
        throw JSONDecodeError("The USB devices must be a list.");
    SimulatedUSBDevices result;
    for (const JSON& device : devices) {
        // Only the object type is checked here. The properties inside are not validated, so odd
        // values reach the readers.
        json::requireObject(device, "USB device");
        result.devices.push_back(device);
    }
    return result;
}

} // namespace oculant

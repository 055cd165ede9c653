#pragma once

#include "OculantPlatform/Foundation/JSONValue.h"

#include <optional>
#include <string_view>
#include <vector>

namespace oculant {

// The simulated Mac's attached USB devices: facts/usb-devices.json.
//   {"devices": [{"idVendor": 1133, "idProduct": 50475, "kUSBSerialNumberString": "ABC",
//                 "kUSBProductString": "Receiver", ...}, ...]}
// Each entry is one device's property map as the registry gives it, odd values included (a
// serial number that is a number, a Boolean vendor id): readers decide what they accept. The
// file replaces the host's list; `init` writes an empty one.
struct SimulatedUSBDevices {
    static constexpr std::string_view group = "usb-devices";

    std::vector<JSON> devices; // objects

    JSON toJSON() const;
    static SimulatedUSBDevices fromJSON(const JSON& value); // strict; throws JSONDecodeError

    friend bool operator==(const SimulatedUSBDevices&, const SimulatedUSBDevices&) = default;
};

} // namespace oculant

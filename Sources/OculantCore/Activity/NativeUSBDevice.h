#pragma once

#include "OculantCore/Triggers/USBDeviceIdentity.h"
#include "OculantPlatform/Foundation/JSON.h"

#include <optional>
#include <string>

namespace oculant {

// One attached USB device; identified by `identity`.
struct NativeUSBDevice {
    USBDeviceIdentity identity;
    std::string name; // the product name, or "USB device"

    // A device from one registry entry's property map (an object; values of any kind): whole
    // numbers 0...65535 under "idVendor" and "idProduct" (not Booleans); the serial number under
    // "kUSBSerialNumberString", else "USB Serial Number" (a value that is not a string leaves the
    // device out; a blank one counts as none; others are kept untrimmed); the name under
    // "kUSBProductString", else "USB Product Name". Absent unless the identity is valid.
    static std::optional<NativeUSBDevice> fromProperties(const JSON& properties);

    // The picker's text: the name, " · " and the serial number, or " · any matching model".
    std::string label() const;

    const USBDeviceIdentity& id() const { return identity; }
    friend bool operator==(const NativeUSBDevice&, const NativeUSBDevice&) = default;
};

} // namespace oculant

#pragma once

#include "OculantPlatform/Foundation/JSON.h"

#include <compare>
#include <cstdint>
#include <optional>
#include <string>

namespace oculant {

// A USB device model, and optionally one unit of it by serial number.
struct USBDeviceIdentity {
    std::int64_t vendorID = 0;               // valid 1...65535
    std::int64_t productID = 0;              // valid 0...65535
    std::optional<std::string> serialNumber; // stored and compared untrimmed

    // Both identifiers in range; a serial number, when present, not blank, at most 1024
    // characters and without NUL.
    bool isValid() const;

    // Asked of the identity a rule stores, with one observed on the system: both valid, the same
    // vendor and product, and, when this identity names a serial number, the same serial number.
    bool matches(const USBDeviceIdentity& observed) const;

    // {"vendorID", "productID", "serialNumber" (left out when absent)}; no range limits on decoding.
    JSON toJSON() const;
    // Throws JSONDecodeError.
    static USBDeviceIdentity fromJSON(const JSON& value);

    // Serial numbers compare by text equality (canonical equivalence).
    friend bool operator==(const USBDeviceIdentity& a, const USBDeviceIdentity& b);
    // An order for sets of identities: vendor, product, then the serial number's bytes.
    friend bool operator<(const USBDeviceIdentity& a, const USBDeviceIdentity& b);
};

} // namespace oculant

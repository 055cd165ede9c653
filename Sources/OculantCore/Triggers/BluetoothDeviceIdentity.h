#pragma once

#include "OculantPlatform/Foundation/JSON.h"

#include <compare>
#include <optional>
#include <string>
#include <string_view>

namespace oculant {

// A Bluetooth device by its hardware address, always in the normal form aa:bb:cc:dd:ee:ff.
class BluetoothDeviceIdentity {
public:
    // Six two-digit hexadecimal groups separated by ":" (or, when the text has no ":", by "-"),
    // not all zeros and not all ff; nothing otherwise. No white space is trimmed.
    static std::optional<BluetoothDeviceIdentity> from(std::string_view address);

    const std::string& address() const { return m_address; }

    // A single JSON string; decoding normalises it and fails with "Invalid Bluetooth address."
    JSON toJSON() const;
    static BluetoothDeviceIdentity fromJSON(const JSON& value);

    friend bool operator==(const BluetoothDeviceIdentity&, const BluetoothDeviceIdentity&) = default;
    friend auto operator<=>(const BluetoothDeviceIdentity&, const BluetoothDeviceIdentity&) = default;

private:
    explicit BluetoothDeviceIdentity(std::string address) : m_address(std::move(address)) {}
    std::string m_address;
};

} // namespace oculant

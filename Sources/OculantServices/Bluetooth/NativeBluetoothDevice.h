#pragma once

#include "OculantCore/Triggers/BluetoothDeviceIdentity.h"

#include <string>

namespace oculant {

// One paired Bluetooth device; identified in lists by `id`.
struct NativeBluetoothDevice {
    BluetoothDeviceIdentity id;
    std::string name;
    bool connected = false;
    friend bool operator==(const NativeBluetoothDevice&, const NativeBluetoothDevice&) = default;
};

} // namespace oculant

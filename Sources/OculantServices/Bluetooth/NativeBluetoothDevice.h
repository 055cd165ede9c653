#pragma once

#include "OculantCore/Triggers/BluetoothDeviceIdentity.h"

#include <set>
#include <string>
#include <vector>

namespace oculant {

// One paired Bluetooth device; identified in lists by `id`.
struct NativeBluetoothDevice {
    BluetoothDeviceIdentity id;
    std::string name;
    bool connected = false;
    friend bool operator==(const NativeBluetoothDevice&, const NativeBluetoothDevice&) = default;
};

// The devices of `devices` that are connected.
inline std::set<BluetoothDeviceIdentity> connectedIdentities(const std::vector<NativeBluetoothDevice>& devices) {
    std::set<BluetoothDeviceIdentity> connected;
    for (const auto& device : devices)
        if (device.connected)
            connected.insert(device.id);
    return connected;
}

} // namespace oculant

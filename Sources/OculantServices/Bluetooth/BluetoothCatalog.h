#pragma once

#include "OculantServices/Bluetooth/NativeBluetoothDevice.h"
#include "OculantPlatform/Foundation/UserEnvironment.h"
#include "OculantPlatform/Simulation/SimulatedBluetooth.h"

#include <optional>
#include <vector>

namespace oculant {

// The paired Bluetooth devices.
namespace BluetoothCatalog {

// The paired devices of the simulated Mac `root`, ordered by name, " · " and address as one text
// in the locale of `user` (NameCollator); nothing unless Bluetooth is allowed always.
std::optional<std::vector<NativeBluetoothDevice>> read(const SimulatedRoot& root, const UserEnvironment& user);
// The devices of the system's paired list: those with an address that makes an identity, named
// by their trimmed name cut to 255 characters ("Bluetooth device" when blank), one per identity
// (the later wins), ordered as `read()` orders them.
std::vector<NativeBluetoothDevice> devices(const std::vector<SimulatedBluetooth::Device>& paired,
                                           const UserEnvironment& user);

} // namespace BluetoothCatalog

} // namespace oculant

#pragma once

#include <cstdint>

namespace oculant {

// The Bluetooth authorisation and the radio's power in one value.
enum class BluetoothStatus { notDetermined, denied, restricted, unknown, resetting, unsupported, poweredOff, poweredOn };

// The status for the platform's authorisation (0 not determined, 1 restricted, 2 denied,
// 3 allowed always) and the central manager's state (0 not yet reported, 1 resetting,
// 2 unsupported, 3 unauthorized, 4 powered off, 5 powered on).
BluetoothStatus bluetoothStatus(std::int64_t authorization, std::int64_t state);

} // namespace oculant

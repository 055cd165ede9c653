#pragma once

#include "OculantCore/Triggers/BluetoothDeviceIdentity.h"

#include "OculantPlatform/Simulation/SimulatedMac.h"

#include <functional>
#include <optional>

namespace oculant {

class Executor;

// Connection notices of paired Bluetooth devices: on this system, changes of the simulated
// Mac's bluetooth fact, compared with what the registration saw before. Handlers run on the
// executor's thread; a cancellation (called there) stops them, also those already posted.
namespace NativeBluetoothNotifications {

using Cancel = std::function<void()>;

// Every connection of a paired device; nothing unless Bluetooth is allowed always and the
// simulated Mac `root` can be heard.
std::optional<Cancel> connect(Executor& executor, const SimulatedRoot& root, std::function<void()> handler);
// The disconnection of one paired device; nothing unless Bluetooth is allowed always, the
// device is paired and the simulated Mac `root` can be heard.
std::optional<Cancel> disconnect(Executor& executor, const SimulatedRoot& root,
                                 const BluetoothDeviceIdentity& device, std::function<void()> handler);

} // namespace NativeBluetoothNotifications

} // namespace oculant

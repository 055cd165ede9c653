#pragma once

#include "OculantServices/Bluetooth/NativeBluetoothDevice.h"

#include <functional>
#include <optional>
#include <vector>

namespace oculant {

// Connect and disconnect notices of paired Bluetooth devices. Main thread only.
//
// Real implementation: `NativeBluetoothSession`. No stand-in: where no device connects, the
// real one hears nothing. Fake: `FakeBluetoothSession` in tests/support/FakeRadio.h.
class BluetoothSession {
  public:
    virtual ~BluetoothSession() = default;

    // Starts hearing connections; `signal` runs on the main thread at each one. Throws
    // InputError when the session cannot start.
    virtual void start(std::function<void()> signal) = 0;
    // The paired devices, connected or not; nothing when the session cannot read.
    virtual std::optional<std::vector<NativeBluetoothDevice>> read() = 0;
    virtual void stop() = 0;
};

} // namespace oculant

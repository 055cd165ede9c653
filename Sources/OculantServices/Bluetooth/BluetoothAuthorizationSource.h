#pragma once

#include "OculantServices/Bluetooth/BluetoothStatus.h"

#include <functional>

namespace oculant {

// The platform's Bluetooth authorisation and the radio's state as a central manager reports
// it; the manager exists only between `activate()` (or `createManager()`) and `deactivate()`.
// Main thread only.
//
// Real implementation: `NativeBluetoothAuthorization` (the simulated Mac's bluetooth fact). No
// stand-in: without the fact the real one reports the radio unsupported. Fake:
// `FakeBluetoothAuthorization` in tests/support/FakeRadio.h.
class BluetoothAuthorizationSource {
  public:
    virtual ~BluetoothAuthorizationSource() = default;

    virtual BluetoothStatus status() = 0;
    // Called on the main thread when the platform reports a change.
    std::function<void()> changed;
    // Makes the central manager when the user has allowed Bluetooth; drops it when the user
    // refused.
    virtual void activate() = 0;
    // Makes the central manager whatever the authorisation: while it is undecided, that asks
    // the user.
    virtual void createManager() = 0;
    virtual void deactivate() = 0;
};

} // namespace oculant

#pragma once

#include "OculantPlatform/Foundation/JSONValue.h"

#include <functional>
#include <optional>
#include <vector>

namespace oculant {

class Executor;

// The USB devices the system has attached, as property maps (string keys, values of any kind:
// "idVendor" and "idProduct" as numbers, "kUSBSerialNumberString", "kUSBProductString", ...), and
// notices of attach and detach.
//
// Real implementation: `NativeUSBRegistry` (Linux's /sys/bus/usb/devices and kernel uevents, or
// the simulated Mac's usb-devices fact). No stand-in: Linux always has a device list. Fake:
// `FakeUSBRegistry` in tests/support/FakeUSBRegistry.h.
class USBDeviceSource {
  public:
    using Cancel = std::function<void()>;

    virtual ~USBDeviceSource() = default;

    // One property map per attached device (root hubs left out); absent when the lookup fails.
    virtual std::optional<std::vector<JSON>> devices() = 0;

    // Runs `handler` through `queue`'s post once for every burst of attaches and detaches after
    // this call (devices already attached cause none). The cancellation stops it: once it returns,
    // nothing more is posted, and a notice already posted does not run the handler. An empty cancellation means subscribing failed.
    virtual Cancel subscribe(Executor& queue, std::function<void()> handler) = 0;
};

} // namespace oculant

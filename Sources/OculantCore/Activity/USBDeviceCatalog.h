#pragma once

#include "OculantCore/Activity/NativeUSBDevice.h"

#include <optional>
#include <vector>

namespace oculant {

class NameCollator;
class USBDeviceSource;

// The attached USB devices, for the trigger monitor and the device picker. Keeps nothing
// between calls; main thread.
struct USBDeviceCatalog {
    // One device per identity (a later entry replaces an earlier one), ordered by `label` as a
    // file browser lists names (`order`, the user's locale); entries that give no device are
    // left out. Absent when the registry lookup fails.
    static std::optional<std::vector<NativeUSBDevice>> read(USBDeviceSource& registry, const NameCollator& order);
};

} // namespace oculant

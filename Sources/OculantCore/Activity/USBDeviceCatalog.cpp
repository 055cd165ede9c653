/*
 * Reads the registry's device property sets, turns each into a NativeUSBDevice, keeps the last one
 * per identity in a map, then moves them into a vector sorted by label with the collator. A failed
 * registry read gives nullopt.
 */
#include "OculantCore/Activity/USBDeviceCatalog.h"

#include "OculantPlatform/Foundation/NameCollator.h"
#include "OculantPlatform/USB/USBDeviceSource.h"

#include <algorithm>
#include <map>

namespace oculant {

std::optional<std::vector<NativeUSBDevice>> USBDeviceCatalog::read(USBDeviceSource& registry,
                                                                   const NameCollator& collator) {
    const auto entries = registry.devices();
    if (!entries)
        return std::nullopt;
    // The map drops duplicates by identity and leaves devices in identity order before the sort.
    std::map<USBDeviceIdentity, NativeUSBDevice> byIdentity;
    for (const JSON& properties : *entries)
        if (auto device = NativeUSBDevice::fromProperties(properties))
            byIdentity.insert_or_assign(device->identity, std::move(*device));
    std::vector<NativeUSBDevice> devices;
    devices.reserve(byIdentity.size());
    for (auto& [identity, device] : byIdentity)
        devices.push_back(std::move(device));
    // Stable, so devices whose labels the collator ranks equal stay in identity order.
    std::stable_sort(devices.begin(), devices.end(), [&](const NativeUSBDevice& a, const NativeUSBDevice& b) {
        return collator.less(a.label(), b.label());
    });
    return devices;
}

} // namespace oculant

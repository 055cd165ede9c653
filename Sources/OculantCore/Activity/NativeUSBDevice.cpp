/*
 * Builds a USB device entry from one registry property map: checked vendor and product ids, an
 * optional serial from either of two keys, and a product name with a fallback. label then renders
 * the entry for the picker.
 */
#include "OculantCore/Activity/NativeUSBDevice.h"

#include "OculantCore/Triggers/TriggerText.h"
#include "OculantPlatform/Foundation/JSONValue.h"

#include <cmath>

namespace oculant {

namespace {

// The value under the first of two keys that the map has, or nothing.
const JSON* firstKey(const JSON& properties, const char* key, const char* otherKey) {
    // The first key wins even when its value is unusable; the other key is tried only when the
    // first is missing.
    if (const auto found = properties.find(key); found != properties.end())
        return &*found;
    if (const auto found = properties.find(otherKey); found != properties.end())
        return &*found;
    return nullptr;
}

// Accepts any JSON number, a float such as 1133.0 included, but only whole values from 0 to 65535;
// 1133.5, -1 or 70000 give nothing.
std::optional<std::int64_t> identifier(const JSON& properties, const char* key) {
    const auto found = properties.find(key);
    if (found == properties.end() || !found->is_number())
        return std::nullopt;
    const double value = found->get<double>();
    if (!std::isfinite(value) || value < 0 || value > 65535 || value != std::floor(value))
        return std::nullopt;
    return static_cast<std::int64_t>(value);
}

} // namespace

std::optional<NativeUSBDevice> NativeUSBDevice::fromProperties(const JSON& properties) {
    if (!properties.is_object())
        return std::nullopt;
    const auto vendorID = identifier(properties, "idVendor");
    const auto productID = identifier(properties, "idProduct");
    if (!vendorID || !productID)
        return std::nullopt;
    std::optional<std::string> serial;
    if (const JSON* value = firstKey(properties, "kUSBSerialNumberString", "USB Serial Number")) {
        // A serial of the wrong kind rejects the whole device instead of counting as absent.
        if (!value->is_string())
            return std::nullopt;
        if (auto text = value->get<std::string>(); !isBlank(text))
            serial = std::move(text);
    }
    NativeUSBDevice device{USBDeviceIdentity{*vendorID, *productID, std::move(serial)}, "USB device"};
    // Validity is judged on the complete identity, serial included.
    if (!device.identity.isValid())
        return std::nullopt;
    if (const JSON* value = firstKey(properties, "kUSBProductString", "USB Product Name");
        value && value->is_string() && !value->get_ref<const std::string&>().empty())
        device.name = value->get<std::string>();
    return device;
}

std::string NativeUSBDevice::label() const {
    return name + (identity.serialNumber ? " \u00B7 " + *identity.serialNumber : " \u00B7 any matching model");
}

} // namespace oculant

/*
 * Checks, matches, encodes and orders USB device identities built from a vendor number, a product
 * number and an optional serial number. Decoding applies no ranges. isValid is where out-of-range
 * values are refused, and matches calls it on both sides, so an invalid stored or observed
 * identity never matches.
 */
#include "OculantCore/Triggers/USBDeviceIdentity.h"

#include "OculantCore/Triggers/TriggerText.h"
#include "OculantPlatform/Foundation/JSONValue.h"
#include "OculantPlatform/Foundation/TextEquality.h"

#include <tuple>

namespace oculant {

namespace {

bool isValidSerialNumber(const std::string& serial) {
    // A serial is invalid if it is blank, longer than 1024 characters as counted by
    // characterCount, or contains an embedded NUL.
    return !isBlank(serial) && characterCount(serial) <= 1024 && !containsNUL(serial);
}

} // namespace

bool USBDeviceIdentity::isValid() const {
    return vendorID >= 1 && vendorID <= 0xFFFF && productID >= 0 && productID <= 0xFFFF &&
           (!serialNumber || isValidSerialNumber(*serialNumber));
}

bool USBDeviceIdentity::matches(const USBDeviceIdentity& observed) const {
    if (!isValid() || !observed.isValid())
        return false;
    if (vendorID != observed.vendorID || productID != observed.productID)
        return false;
    // A stored identity without a serial matches every unit of the model, e.g. stored {1452, 100}
    // matches observed {1452, 100, "A1"}.
    if (!serialNumber)
        return true;
    // An observed device that reports no serial never matches a stored serial.
    return observed.serialNumber && textEquals(*serialNumber, *observed.serialNumber);
}

JSON USBDeviceIdentity::toJSON() const {
    JSON object = JSON::object();
    object["vendorID"] = vendorID;
    object["productID"] = productID;
    if (serialNumber)
        object["serialNumber"] = *serialNumber;
    return object;
}

USBDeviceIdentity USBDeviceIdentity::fromJSON(const JSON& value) {
    json::requireObject(value, "USB device");
    USBDeviceIdentity identity;
    identity.vendorID = json::integer(json::requireKey(value, "vendorID"), "vendorID");
    identity.productID = json::integer(json::requireKey(value, "productID"), "productID");
    if (const auto* serial = json::optionalKey(value, "serialNumber"))
        identity.serialNumber = json::string(*serial, "serialNumber");
    return identity;
}

bool operator==(const USBDeviceIdentity& a, const USBDeviceIdentity& b) {
    if (a.vendorID != b.vendorID || a.productID != b.productID)
        return false;
    if (a.serialNumber.has_value() != b.serialNumber.has_value())
        return false;
    return !a.serialNumber || textEquals(*a.serialNumber, *b.serialNumber);
}

bool operator<(const USBDeviceIdentity& a, const USBDeviceIdentity& b) {
    return std::tie(a.vendorID, a.productID, a.serialNumber) <
           std::tie(b.vendorID, b.productID, b.serialNumber);
}

} // namespace oculant

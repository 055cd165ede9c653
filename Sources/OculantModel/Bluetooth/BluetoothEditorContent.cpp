/*
 * Turns a Bluetooth status, a stored device identity and the last-read paired devices into the
 * texts, button and picker options the condition editor shows. statusLine and statusButton switch
 * over the status values. options and chosen compare devices only by address, so a stored identity
 * matches whichever listed device has the same address. listLine picks at most one line for under
 * the button.
 */
#include "OculantModel/Bluetooth/BluetoothEditorContent.h"

#include <algorithm>

namespace oculant::BluetoothEditorContent {

std::string_view statusLine(BluetoothStatus status) {
    switch (status) {
    case BluetoothStatus::notDetermined:
        return "Allow Bluetooth access to choose a paired device.";
    case BluetoothStatus::denied:
        return "Bluetooth access denied. Allow Oculant in Privacy & Security \u2192 Bluetooth.";
    case BluetoothStatus::restricted:
        return "Bluetooth access is restricted on this Mac.";
    case BluetoothStatus::unknown:
        return "Checking Bluetooth availability\u2026";
    case BluetoothStatus::resetting:
        return "Bluetooth is restarting. Device conditions are waiting.";
    case BluetoothStatus::unsupported:
        return "Bluetooth isn't available on this Mac.";
    case BluetoothStatus::poweredOff:
        return "Bluetooth is off. Turn it on to use device conditions.";
    case BluetoothStatus::poweredOn:
        return "Bluetooth access allowed.";
    }
    // Reached only for a value outside the enumerators, and gives empty text.
    return {};
}

// Denied and restricted share the privacy-settings button. Statuses where the user has nothing to
// do get no button.
std::optional<Button> statusButton(BluetoothStatus status) {
    switch (status) {
    case BluetoothStatus::notDetermined:
        return Button{"Allow Bluetooth access", ButtonAction::request};
    case BluetoothStatus::denied:
    case BluetoothStatus::restricted:
        return Button{"Open Bluetooth privacy settings", ButtonAction::openPrivacySettings};
    case BluetoothStatus::poweredOff:
        return Button{"Open Bluetooth settings", ButtonAction::openBluetoothSettings};
    case BluetoothStatus::unknown:
    case BluetoothStatus::resetting:
    case BluetoothStatus::unsupported:
    case BluetoothStatus::poweredOn:
        return std::nullopt;
    }
    return std::nullopt;
}

// A leading option is added only when nothing is stored, or the stored address is not among the
// devices. It carries `stored` (none when nothing is stored), so picking it leaves the stored
// identity in place. Example: stored "AA" named "Keys" with devices [Phone at "BB", not connected]
// gives "Keys · AA (unavailable)", then "Phone · BB (not connected)". If "AA" is listed, only the
// device rows appear, in the order read.
std::vector<Option> options(const std::optional<BluetoothDeviceIdentity>& stored, const std::string& storedName,
                            const std::vector<NativeBluetoothDevice>& devices) {
    std::vector<Option> shown;
    const bool listed = stored && std::any_of(devices.begin(), devices.end(), [&](const NativeBluetoothDevice& device) {
                            return device.id.address() == stored->address();
                        });
    if (!listed)
        shown.push_back({stored ? storedName + " \u00b7 " + stored->address() + " (unavailable)"
                                : std::string("Choose a paired device"),
                         stored});
    for (const auto& device : devices)
        shown.push_back({device.name + " \u00b7 " + device.id.address() +
                             (device.connected ? " (connected)" : " (not connected)"),
                         device.id});
    return shown;
}

// An absent identity or an address not listed gives none. Otherwise it gives a copy of the first
// device with that address.
std::optional<NativeBluetoothDevice> chosen(const std::optional<BluetoothDeviceIdentity>& identity,
                                            const std::vector<NativeBluetoothDevice>& devices) {
    if (!identity)
        return std::nullopt;
    const auto found = std::find_if(devices.begin(), devices.end(), [&](const NativeBluetoothDevice& device) {
        return device.id.address() == identity->address();
    });
    if (found == devices.end())
        return std::nullopt;
    return *found;
}

// A read failure takes precedence over an empty list. The empty-list line is shown only while
// Bluetooth is powered on, the one status in which canRead allows a read.
std::optional<std::string_view> listLine(BluetoothStatus status, bool readFailed, bool empty) {
    if (readFailed)
        return readFailedLine;
    if (status == BluetoothStatus::poweredOn && empty)
        return noDevicesLine;
    return std::nullopt;
}

} // namespace oculant::BluetoothEditorContent

#pragma once

#include "OculantCore/Triggers/BluetoothDeviceIdentity.h"
#include "OculantServices/Bluetooth/BluetoothStatus.h"
#include "OculantServices/Bluetooth/NativeBluetoothDevice.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace oculant {

// What the Bluetooth condition editor shows for a status, a stored device and the paired
// devices last read, without widgets.
namespace BluetoothEditorContent {

enum class ButtonAction { request, openPrivacySettings, openBluetoothSettings };
struct Button {
    std::string_view title;
    ButtonAction action;
    friend bool operator==(const Button&, const Button&) = default;
};

inline constexpr std::string_view privacySettingsURL =
    "x-apple.systempreferences:com.apple.preference.security?Privacy_Bluetooth";
inline constexpr std::string_view bluetoothSettingsURL = "x-apple.systempreferences:com.apple.BluetoothSettings";

std::string_view statusLine(BluetoothStatus status);
std::optional<Button> statusButton(BluetoothStatus status);
inline bool canRead(BluetoothStatus status) { return status == BluetoothStatus::poweredOn; }

// One option of the "Paired device" picker; the leading option of a stored device that is not
// listed carries the stored identity (or none).
struct Option {
    std::string title;
    std::optional<BluetoothDeviceIdentity> device;
    friend bool operator==(const Option&, const Option&) = default;
};
std::vector<Option> options(const std::optional<BluetoothDeviceIdentity>& stored, const std::string& storedName,
                            const std::vector<NativeBluetoothDevice>& devices);
// The listed device a chosen identity names (first by address), if any.
std::optional<NativeBluetoothDevice> chosen(const std::optional<BluetoothDeviceIdentity>& identity,
                                            const std::vector<NativeBluetoothDevice>& devices);

// The line under the button: the read failure, or the empty list while Bluetooth is on.
std::optional<std::string_view> listLine(BluetoothStatus status, bool readFailed, bool empty);

inline constexpr std::string_view pairedDevice = "Paired device";
inline constexpr std::string_view refresh = "Refresh paired devices";
inline constexpr std::string_view readFailedLine = "Couldn't read paired devices. Check access and try again.";
inline constexpr std::string_view noDevicesLine =
    "No paired devices are available. Pair the device in macOS Bluetooth settings first.";
inline constexpr std::string_view note = "Matches this paired device by its Bluetooth address while connected. "
                                         "Doesn't scan, pair, connect or disconnect devices.";

} // namespace BluetoothEditorContent

} // namespace oculant

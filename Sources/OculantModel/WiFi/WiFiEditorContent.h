#pragma once

#include "OculantServices/WiFi/WiFiCatalog.h"
#include "OculantServices/WiFi/WiFiPermission.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace oculant {

// What the Wi-Fi condition editor shows for a permission and a stored name, without widgets.
namespace WiFiEditorContent {

enum class ButtonAction { request, openSettings };
struct Button {
    std::string_view title;
    ButtonAction action;
    friend bool operator==(const Button&, const Button&) = default;
};

// The Privacy & Security → Location Services pane.
inline constexpr std::string_view locationSettingsURL =
    "x-apple.systempreferences:com.apple.preference.security?Privacy_LocationServices";

std::string_view permissionLine(WiFiPermission permission);
std::optional<Button> permissionButton(WiFiPermission permission);
// "Get current Wi-Fi network" works only with the permission.
inline bool canRead(WiFiPermission permission) { return permission == WiFiPermission::allowed; }

// "This name uses <n> bytes. Use at most 32." for a name over 32 bytes.
std::optional<std::string> lengthWarning(const std::vector<std::uint8_t>& ssid);
// The names offered as buttons: ascending by their unsigned bytes, a prefix first.
std::vector<std::vector<std::uint8_t>> nameOrder(const WiFiCatalog::SSIDs& names);
// "Use <display form>".
std::string useTitle(const std::vector<std::uint8_t>& ssid);

inline constexpr std::string_view nameField = "Network name (SSID)";
inline constexpr std::string_view selectedNetwork = "Selected network: ";
inline constexpr std::string_view enterName = "Enter a network name";
inline constexpr std::string_view nameNote =
    "Matches the exact name, including spaces and capitalization. Maximum 32 UTF-8 bytes.";
inline constexpr std::string_view getCurrent = "Get current Wi-Fi network";
inline constexpr std::string_view readFailed = "Couldn't read the current Wi-Fi network. Try again.";
inline constexpr std::string_view noName =
    "No Wi-Fi network name is available. Check your connection and Location access.";
inline constexpr std::string_view locationNote =
    "macOS requires Location access for Wi-Fi names. Oculant doesn't request geographic coordinates. IP, gateway "
    "and DNS conditions work without this permission.";

} // namespace WiFiEditorContent

} // namespace oculant

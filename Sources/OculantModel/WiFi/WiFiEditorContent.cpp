/*
 * Turns the Location permission state into the Wi-Fi editor's explanation line and optional
 * button, and words the SSID texts: the byte-length warning, the list of offered names and the
 * "Use" button title.
 */
#include "OculantModel/WiFi/WiFiEditorContent.h"

#include "OculantServices/WiFi/WiFiSSID.h"

namespace oculant::WiFiEditorContent {

std::string_view permissionLine(WiFiPermission permission) {
    switch (permission) {
    case WiFiPermission::notDetermined:
        return "Allow Location access to read Wi-Fi network names.";
    case WiFiPermission::allowed:
        return "Location access allowed.";
    case WiFiPermission::denied:
        return "Location access denied. Allow Oculant in Privacy & Security \u2192 Location Services.";
    case WiFiPermission::restricted:
        return "Location access is restricted on this Mac.";
    case WiFiPermission::disabled:
        return "Location Services is off. Enable it in Privacy & Security \u2192 Location Services.";
    }
    // Reached only for a value outside the enumeration; the line is then empty.
    return {};
}

std::optional<Button> permissionButton(WiFiPermission permission) {
    switch (permission) {
    case WiFiPermission::notDetermined:
        return Button{"Allow Location access", ButtonAction::request};
    case WiFiPermission::allowed:
        return std::nullopt;
    // Denied, restricted and disabled all lead to the settings pane; only an undetermined state
    // offers the request button.
    case WiFiPermission::denied:
    case WiFiPermission::restricted:
    case WiFiPermission::disabled:
        return Button{"Open Location settings", ButtonAction::openSettings};
    }
    return std::nullopt;
}

std::optional<std::string> lengthWarning(const std::vector<std::uint8_t>& ssid) {
    // The limit counts bytes, not characters: 32 bytes pass, and 33 give "This name uses 33 bytes.
    // Use at most 32."
    if (ssid.size() <= 32)
        return std::nullopt;
    return "This name uses " + std::to_string(ssid.size()) + " bytes. Use at most 32.";
}

std::vector<std::vector<std::uint8_t>> nameOrder(const WiFiCatalog::SSIDs& names) {
    // Vectors of unsigned bytes compare lexicographically, a prefix first.
    return {names.begin(), names.end()};
}

std::string useTitle(const std::vector<std::uint8_t>& ssid) {
    return "Use " + WiFiSSID::label(ssid);
}

} // namespace oculant::WiFiEditorContent

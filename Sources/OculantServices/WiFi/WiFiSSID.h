#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace oculant {

// A Wi-Fi network name (SSID) is raw bytes; these turn it into text for display and editing.
namespace WiFiSSID {

// The name as text when it is UTF-8 without control or format characters; else nothing.
std::optional<std::string> editableName(const std::vector<std::uint8_t>& ssid);
// The text shown for an SSID: its editable name when that is not empty, else "SSID 0x" and
// every byte as two lower-case hexadecimal digits.
std::string label(const std::vector<std::uint8_t>& ssid);

} // namespace WiFiSSID

} // namespace oculant

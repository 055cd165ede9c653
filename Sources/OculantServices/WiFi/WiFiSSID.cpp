/*
 * Decides whether an SSID's bytes can be shown and edited as text, falling back to a hex label
 * otherwise.
 */
#include "OculantServices/WiFi/WiFiSSID.h"

#include "OculantPlatform/Foundation/Hex.h"
#include "OculantPlatform/Foundation/UTF8.h"

#include <string_view>
#include <unicode/uchar.h>

namespace oculant::WiFiSSID {

std::optional<std::string> editableName(const std::vector<std::uint8_t>& ssid) {
    std::string text(ssid.begin(), ssid.end());
    std::string_view rest = text;
    while (!rest.empty()) {
        const UTF8::Sequence sequence = UTF8::next(rest);
        if (!sequence.wellFormed)
            return std::nullopt;
        const auto type = u_charType(static_cast<UChar32>(sequence.codePoint));
        // Control (Cc) and format (Cf) characters reject the whole name; an empty SSID passes and
        // gives empty text.
        if (type == U_CONTROL_CHAR || type == U_FORMAT_CHAR)
            return std::nullopt;
        rest.remove_prefix(sequence.length);
    }
    return text;
}

std::string label(const std::vector<std::uint8_t>& ssid) {
    if (auto name = editableName(ssid); name && !name->empty())
        return *name;
    // For example bytes 00 41 fail on the control character and show as "SSID 0x0041".
    std::string text = "SSID 0x";
    for (const auto byte : ssid)
        Hex::appendByte(text, byte);
    return text;
}

} // namespace oculant::WiFiSSID

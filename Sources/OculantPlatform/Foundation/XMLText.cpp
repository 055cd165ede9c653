/*
 * Escapes text for XML one byte at a time, so UTF-8 multibyte sequences pass through untouched,
 * since every byte of them is 0x80 or above.
 */
#include "OculantPlatform/Foundation/XMLText.h"

namespace oculant {

std::string xmlEscaped(std::string_view text) {
    std::string escaped;
    escaped.reserve(text.size());
    for (const char c : text) {
        switch (c) {
        case '&': escaped += "&amp;"; break;
        case '<': escaped += "&lt;"; break;
        case '>': escaped += "&gt;"; break;
        case '"': escaped += "&quot;"; break;
        case '\'': escaped += "&apos;"; break;
        case '\t': escaped += "&#9;"; break;
        case '\n': escaped += "&#10;"; break;
        case '\r': escaped += "&#13;"; break;
        default:
            // The cast keeps bytes 0x80 and above, which are negative as plain char, out of this
            // branch; other bytes below 0x20 become the three UTF-8 bytes of U+FFFD.
            if (static_cast<unsigned char>(c) < 0x20)
                escaped += "\xEF\xBF\xBD";
            else
                escaped += c;
        }
    }
    return escaped;
}

} // namespace oculant

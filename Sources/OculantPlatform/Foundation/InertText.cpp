#include "OculantPlatform/Foundation/InertText.h"

#include "OculantPlatform/Foundation/UTF8.h"

namespace oculant {

namespace {

// The UTF-8 of a character of the Basic Multilingual Plane.
void appendBMP(std::string& text, char32_t c) {
    text += static_cast<char>(0xE0 | (c >> 12));
    text += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    text += static_cast<char>(0x80 | (c & 0x3F));
}

// The characters that break the line or set the writing direction of the text around them.
bool breaksLineOrSetsDirection(char32_t c) {
    return (c >= 0x80 && c <= 0x9F) || c == 0x061C || c == 0x200E || c == 0x200F || c == 0x2028 || c == 0x2029 ||
           (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069);
}

} // namespace

std::string inertText(std::string_view text) {
    std::string shown;
    shown.reserve(text.size());
    while (!text.empty()) {
        const UTF8::Sequence sequence = UTF8::next(text);
        const char32_t c = sequence.codePoint;
        if (!sequence.wellFormed || breaksLineOrSetsDirection(c))
            shown.append(UTF8::replacementCharacter);
        else if (c < 0x20)
            appendBMP(shown, 0x2400 + c); // the Control Pictures: "␀" to "␟"
        else if (c == 0x7F)
            appendBMP(shown, 0x2421); // "␡"
        else
            shown.append(text.substr(0, sequence.length));
        text.remove_prefix(sequence.length);
    }
    return shown;
}

} // namespace oculant

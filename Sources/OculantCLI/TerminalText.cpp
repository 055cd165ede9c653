#include "OculantCLI/TerminalText.h"

#include <cstdint>

namespace oculant {

namespace {

constexpr std::string_view replacement = "\xEF\xBF\xBD"; // U+FFFD

bool shownAsReplacement(char32_t c) {
    return c < 0x20 || (c >= 0x7F && c <= 0x9F) || (c >= 0x202A && c <= 0x202E) ||
           (c >= 0x2066 && c <= 0x2069);
}

// The well-formed UTF-8 sequence at the start of `text`: its code point and length; else the
// length of the maximal ill-formed part to replace (at least one byte) and no code point.
struct Sequence {
    char32_t codePoint = 0;
    std::size_t length = 1;
    bool wellFormed = false;
};

Sequence readSequence(std::string_view text) {
    const auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(text[i]); };
    const std::uint8_t lead = byte(0);
    if (lead < 0x80)
        return {lead, 1, true};
    std::size_t length = 0;
    char32_t value = 0;
    // The allowed range of the second byte narrows for some lead bytes (no overlong forms, no
    // surrogates, nothing past U+10FFFF); later bytes are plain continuation bytes.
    std::uint8_t low = 0x80;
    std::uint8_t high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        value = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        value = lead & 0x0F;
        low = lead == 0xE0 ? 0xA0 : 0x80;
        high = lead == 0xED ? 0x9F : 0xBF;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        value = lead & 0x07;
        low = lead == 0xF0 ? 0x90 : 0x80;
        high = lead == 0xF4 ? 0x8F : 0xBF;
    } else {
        return {};
    }
    for (std::size_t i = 1; i < length; ++i) {
        if (i >= text.size())
            return {0, i, false};
        const std::uint8_t next = byte(i);
        if (next < low || next > high)
            return {0, i, false};
        value = (value << 6) | (next & 0x3F);
        low = 0x80;
        high = 0xBF;
    }
    return {value, length, true};
}

} // namespace

std::string terminalText(std::string_view text) {
    std::string shown;
    shown.reserve(text.size());
    while (!text.empty()) {
        const Sequence sequence = readSequence(text);
        if (sequence.wellFormed && !shownAsReplacement(sequence.codePoint))
            shown.append(text.substr(0, sequence.length));
        else
            shown.append(replacement);
        text.remove_prefix(sequence.length);
    }
    return shown;
}

} // namespace oculant

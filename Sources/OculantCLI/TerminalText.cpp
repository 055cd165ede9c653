/*
 * Copies text for one terminal line, decoding it one UTF-8 sequence at a time and replacing
 * control, bidirectional-override and ill-formed sequences.
 */
#include "OculantCLI/TerminalText.h"

#include "OculantPlatform/Foundation/UTF8.h"

namespace oculant {

namespace {

bool shownAsReplacement(char32_t c) {
    return c < 0x20 || (c >= 0x7F && c <= 0x9F) || (c >= 0x202A && c <= 0x202E) ||
           (c >= 0x2066 && c <= 0x2069);
}

} // namespace

std::string terminalText(std::string_view text) {
    std::string shown;
    shown.reserve(text.size());
    while (!text.empty()) {
        const UTF8::Sequence sequence = UTF8::next(text);
        // Kept sequences are copied as their original bytes; each rejected sequence becomes one
        // replacement character.
        if (sequence.wellFormed && !shownAsReplacement(sequence.codePoint))
            shown.append(text.substr(0, sequence.length));
        else
            shown.append(UTF8::replacementCharacter);
        text.remove_prefix(sequence.length);
    }
    return shown;
}

} // namespace oculant

/*
 * Text predicates used by trigger rules: a blank test that walks UTF-8 code points, a
 * grapheme-cluster count and a NUL search.
 */
#include "OculantCore/Triggers/TriggerText.h"

#include "OculantPlatform/Foundation/Graphemes.h"
#include "OculantPlatform/Foundation/UTF8.h"

#include <unicode/uchar.h>

namespace oculant {

namespace {

bool isWhiteSpaceOrNewline(char32_t c) {
    // Tab through carriage return and NEL are tested first, because Unicode puts them in category
    // Cc, not in a separator category.
    if ((c >= 0x09 && c <= 0x0D) || c == 0x85)
        return true;
    const auto type = u_charType(static_cast<UChar32>(c));
    return type == U_SPACE_SEPARATOR || type == U_LINE_SEPARATOR || type == U_PARAGRAPH_SEPARATOR;
}

} // namespace

bool isBlank(std::string_view text) {
    while (!text.empty()) {
        const UTF8::Sequence sequence = UTF8::next(text);
        // A malformed sequence makes the text non-blank at once.
        if (!sequence.wellFormed || !isWhiteSpaceOrNewline(sequence.codePoint))
            return false;
        text.remove_prefix(sequence.length);
    }
    return true;
}

std::size_t characterCount(std::string_view text) {
    return graphemeCount(text);
}

bool containsNUL(std::string_view text) {
    return text.find('\0') != std::string_view::npos;
}

} // namespace oculant

#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace oculant::UTF8 {

// Well-formed UTF-8 as Unicode defines it: no overlong forms, no surrogates (U+D800-U+DFFF),
// nothing above U+10FFFF, no sequence cut short.

// U+FFFD REPLACEMENT CHARACTER.
inline constexpr std::string_view replacementCharacter = "\xEF\xBF\xBD";

// One step through UTF-8 text.
struct Sequence {
    char32_t codePoint = 0; // when well-formed
    std::size_t length = 1; // well-formed: the sequence's bytes; else the maximal ill-formed part (at least 1)
    bool wellFormed = false;
};

// The sequence at the start of `text`, which must not be empty: a well-formed character with its
// code point and length, or the length of the maximal ill-formed part there (the bytes one
// U+FFFD stands for).
Sequence next(std::string_view text);

// Whether every byte belongs to a well-formed sequence.
bool isValid(std::string_view text);

// The text with each maximal ill-formed part replaced by one U+FFFD; well-formed text unchanged.
std::string replacingInvalid(std::string_view text);

} // namespace oculant::UTF8

#pragma once

#include <cstddef>
#include <set>
#include <string>
#include <string_view>

namespace oculant {

// Text rules shared by trigger rules, their validation and their matching.

// Exact, case-sensitive equality under Unicode canonical equivalence: texts that differ only in
// their normalisation form are equal. Text that is not valid UTF-8 equals only itself, byte for
// byte.
bool textEquals(std::string_view a, std::string_view b);

// Whether `set` holds an element equal to `text` by `textEquals`.
bool containsText(const std::set<std::string>& set, std::string_view text);

// Nothing but white space and line breaks (general category Z, U+0009...U+000D and U+0085); the
// empty text is blank. Text that is not valid UTF-8 is not blank.
bool isBlank(std::string_view text);

// User-perceived characters (extended grapheme clusters).
std::size_t characterCount(std::string_view text);

// Whether the text holds the character U+0000.
bool containsNUL(std::string_view text);

// Whether the bytes are well-formed UTF-8 (no overlong forms, surrogates or values above
// U+10FFFF): the only text a JSON file can hold.
bool isValidUTF8(std::string_view text);

} // namespace oculant

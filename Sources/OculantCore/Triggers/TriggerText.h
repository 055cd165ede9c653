#pragma once

#include "OculantPlatform/Foundation/TextEquality.h"

#include <cstddef>
#include <string_view>

namespace oculant {

// Text rules shared by trigger rules, their validation and their matching. Equality
// (`textEquals`, `containsText`) is the foundation's canonical-equivalence comparison.

// Nothing but white space and line breaks (general category Z, U+0009...U+000D and U+0085); the
// empty text is blank. Text that is not valid UTF-8 is not blank.
bool isBlank(std::string_view text);

// User-perceived characters (extended grapheme clusters).
std::size_t characterCount(std::string_view text);

// Whether the text holds the character U+0000.
bool containsNUL(std::string_view text);

} // namespace oculant

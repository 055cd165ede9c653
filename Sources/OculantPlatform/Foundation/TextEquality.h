#pragma once

#include <set>
#include <string>
#include <string_view>

namespace oculant {

// Exact, case-sensitive equality under Unicode canonical equivalence: texts that differ only in
// their normalisation form are equal. Text that is not valid UTF-8 equals only itself, byte for
// byte.
bool textEquals(std::string_view a, std::string_view b);

// Whether `set` holds an element equal to `text` by `textEquals`.
bool containsText(const std::set<std::string>& set, std::string_view text);

} // namespace oculant

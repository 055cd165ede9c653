#pragma once

#include <string>
#include <string_view>

namespace oculant {

// A name a user or a file gave (a hold's label), as one line whose characters all show as
// themselves and act on nothing around them: a control character (a tab, a line break) shows as
// its visible picture ("␉", "␊"), and other controls and the characters that set the writing
// direction (embeddings, overrides, isolates, marks) as U+FFFD, so that neither a menu's
// shortcut column nor the order of the text after the name can change. Ill-formed UTF-8 shows
// as U+FFFD too.
std::string inertText(std::string_view text);

} // namespace oculant

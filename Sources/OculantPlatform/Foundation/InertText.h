#pragma once

#include <string>
#include <string_view>

namespace oculant {

// Text a user, a file or another program gave (a hold's label, a process name, the
// application's message), as one line whose characters all show as themselves and act on
// nothing around them. The one rule for every place that shows such text: menus, settings
// pages, notifications, the automation answers and the tool's terminal output.
//
// - A C0 control (a tab, a line break, escape) shows as its visible picture ("␉", "␊", "␛"),
//   and DEL as "␡".
// - Every other character that breaks the line or sets the writing direction shows as U+FFFD:
//   the C1 controls (U+0080-U+009F, among them U+0085 NEXT LINE), the line and paragraph
//   separators (U+2028, U+2029), the embeddings and overrides (U+202A-U+202E), the isolates
//   (U+2066-U+2069) and the marks (U+061C, U+200E, U+200F).
// - Each maximal ill-formed part of the UTF-8 shows as one U+FFFD.
// Everything else is kept byte for byte, right-to-left letters included.
std::string inertText(std::string_view text);

} // namespace oculant

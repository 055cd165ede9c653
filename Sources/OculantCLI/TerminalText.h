#pragma once

#include <string>
#include <string_view>

namespace oculant {

// Text from elsewhere (labels, the application's messages, other processes' names) made safe to
// write to a terminal as part of one line: every control character (U+0000-U+001F, U+007F,
// U+0080-U+009F), every bidirectional override or isolate (U+202A-U+202E, U+2066-U+2069) and
// every ill-formed UTF-8 sequence (each maximal ill-formed part) shows as U+FFFD. Everything
// else is kept byte for byte. Only for the tool's text output: JSON keeps the text as it is.
std::string terminalText(std::string_view text);

} // namespace oculant

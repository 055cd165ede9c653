#pragma once

#include <string>
#include <string_view>

namespace oculant {

// `text` (UTF-8) as XML character data or an attribute value in either quotes: '&', '<', '>',
// '"' and '\'' as entities, tab, line feed and carriage return as character references (so an
// attribute keeps them), and the other control characters, which XML cannot carry, as U+FFFD.
std::string xmlEscaped(std::string_view text);

} // namespace oculant

#pragma once

#include <string_view>

namespace oculant {

// The tool's usage text, printed (followed by a line break) for `oculant help`.
std::string_view usageText();

} // namespace oculant

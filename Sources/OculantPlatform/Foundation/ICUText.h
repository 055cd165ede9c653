#pragma once

#include <string>
#include <string_view>

namespace oculant::ICUText {

// UTF-8 to the UTF-16 that ICU's C functions take; each ill-formed part becomes U+FFFD.
std::u16string utf16(std::string_view utf8);

// ICU's UTF-16 back to UTF-8; an unpaired surrogate becomes U+FFFD.
std::string utf8(std::u16string_view utf16);

} // namespace oculant::ICUText

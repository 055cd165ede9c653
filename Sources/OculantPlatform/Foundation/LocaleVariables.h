#pragma once

#include <optional>
#include <string>

namespace oculant {

// The locale a variable such as LANG or LC_TIME names: "de_DE.UTF-8" and "de_DE@euro" name
// "de_DE"; "C", "POSIX" and an empty value name none.
inline std::optional<std::string> localeFromVariable(std::string text) {
    if (const auto cut = text.find_first_of(".@"); cut != std::string::npos)
        text.erase(cut);
    if (text.empty() || text == "C" || text == "POSIX")
        return std::nullopt;
    return text;
}

} // namespace oculant

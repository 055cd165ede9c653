// The result of one run of the user's power script.
#include "OculantCore/ClosedLid/Power/UserScriptRun.h"

#include <cctype>

namespace oculant {

std::optional<std::string> UserScriptRun::firstWord() const {
    // Missing and timed-out runs have no output to read.
    if (kind != Kind::finished)
        return std::nullopt;
    // The cast to unsigned char keeps isspace defined for bytes above 127. For "  ok done\n",
    // start stops at 2 and end at 4, giving "ok"; empty or all-blank output gives nothing.
    const auto isSpace = [](char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; };
    std::size_t start = 0;
    while (start < output.size() && isSpace(output[start]))
        ++start;
    if (start == output.size())
        return std::nullopt;
    std::size_t end = start;
    while (end < output.size() && !isSpace(output[end]))
        ++end;
    return output.substr(start, end - start);
}

} // namespace oculant

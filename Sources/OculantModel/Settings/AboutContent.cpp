#include "OculantModel/Settings/AboutContent.h"

#include "OculantPlatform/Foundation/JSONValue.h"

#include <optional>

namespace oculant::AboutContent {

namespace {

constexpr const char* defaultCopyright = "Copyright \u00A9 2026 Tarnquill. Released under the MIT License.";

bool isSpaceOrBreak(unsigned char character) {
    return character == ' ' || character == '\t' || character == '\n' || character == '\r' || character == '\v' ||
           character == '\f';
}

// A key's value: a string, trimmed at both ends; empty counts as missing.
std::optional<std::string> key(const JSON* info, const char* name) {
    // A null pointer or a non-object document has no keys, so every lookup falls back.
    if (!info || !info->is_object())
        return std::nullopt;
    const JSON* value = json::optionalKey(*info, name);
    if (!value || !value->is_string())
        return std::nullopt;
    const auto& text = value->get_ref<const std::string&>();
    std::size_t begin = 0;
    std::size_t end = text.size();
    // Trims only ASCII space, tab, line feed, carriage return, vertical tab and form feed; other
    // white space stays. For example, "  1.2\n" becomes "1.2", and "   " becomes empty and is
    // treated as missing.
    while (begin < end && isSpaceOrBreak(static_cast<unsigned char>(text[begin])))
        ++begin;
    while (end > begin && isSpaceOrBreak(static_cast<unsigned char>(text[end - 1])))
        --end;
    if (begin == end)
        return std::nullopt;
    return text.substr(begin, end - begin);
}

} // namespace

// For example, a shown version "1.2" and a build "45" give "1.2 (45)". A build with no shown
// version is ignored and gives "Development build".
std::string version(const JSON* info) {
    auto shown = key(info, "OculantDisplayVersion");
    if (!shown)
        shown = key(info, "CFBundleShortVersionString");
    if (!shown)
        return "Development build";
    if (const auto build = key(info, "CFBundleVersion"))
        return *shown + " (" + *build + ")";
    return *shown;
}

std::string copyright(const JSON* info) { return key(info, "NSHumanReadableCopyright").value_or(defaultCopyright); }

// Built once on first call as a function-local static, so the returned reference stays valid for
// the rest of the program.
const std::vector<Link>& links() {
    static const std::vector<Link> made{
        {"Website", "tarnquill.com/oculant", "https://tarnquill.com/oculant"},
        {"Source on GitHub", "tarnquill/oculant", "https://github.com/tarnquill/oculant"},
        {"Report an issue", "Bugs and requests on GitHub.", "https://github.com/tarnquill/oculant/issues"},
        {"License", "MIT License.", "https://github.com/tarnquill/oculant/blob/main/LICENSE"},
        {"Third-party notices", "Fonts and adapted code.",
         "https://github.com/tarnquill/oculant/blob/main/THIRD_PARTY_NOTICES.md"},
    };
    return made;
}

} // namespace oculant::AboutContent

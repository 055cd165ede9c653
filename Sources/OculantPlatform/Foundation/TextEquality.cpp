#include "OculantPlatform/Foundation/TextEquality.h"

#include "OculantPlatform/Foundation/UTF8.h"

#include <optional>
#include <unicode/normalizer2.h>
#include <unicode/unistr.h>

namespace oculant {

namespace {

bool isASCII(std::string_view text) {
    for (unsigned char c : text)
        if (c >= 0x80)
            return false;
    return true;
}

// The canonical composition (NFC) of valid UTF-8 text; nothing for invalid text.
std::optional<std::string> composed(std::string_view text) {
    if (isASCII(text))
        return std::string(text);
    if (!UTF8::isValid(text))
        return std::nullopt;
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* nfc = icu::Normalizer2::getNFCInstance(status);
    if (U_FAILURE(status))
        return std::nullopt;
    const icu::UnicodeString source =
        icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
    const icu::UnicodeString normal = nfc->normalize(source, status);
    if (U_FAILURE(status))
        return std::nullopt;
    std::string result;
    normal.toUTF8String(result);
    return result;
}

} // namespace

bool textEquals(std::string_view a, std::string_view b) {
    if (a == b)
        return true;
    if (isASCII(a) && isASCII(b))
        return false;
    const auto left = composed(a);
    const auto right = composed(b);
    return left && right && *left == *right;
}

bool containsText(const std::set<std::string>& set, std::string_view text) {
    if (set.find(std::string(text)) != set.end())
        return true;
    const auto wanted = composed(text);
    if (!wanted)
        return false;
    for (const auto& element : set) {
        if (isASCII(element) && isASCII(text))
            continue; // already ruled out by the exact lookup
        const auto candidate = composed(element);
        if (candidate && *candidate == *wanted)
            return true;
    }
    return false;
}

} // namespace oculant

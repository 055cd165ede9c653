/*
 * Compares texts under Unicode canonical equivalence by bringing each to NFC with ICU and
 * comparing the bytes. ASCII text is already in NFC and is taken as it is, which keeps ICU off the
 * common path. Text that is not valid UTF-8 has no composed form, so it can match only through the
 * exact comparisons done first.
 */
#include "OculantPlatform/Foundation/TextEquality.h"

#include "OculantPlatform/Foundation/ICUText.h"
#include "OculantPlatform/Foundation/UTF8.h"

#include <optional>
#include <unicode/unorm2.h>

namespace oculant {

namespace {

bool allASCII(std::string_view text) {
    for (unsigned char c : text)
        if (c >= 0x80)
            return false;
    return true;
}

// The canonical composition (NFC) of valid UTF-8 text; nothing for invalid text.
std::optional<std::string> composed(std::string_view text) {
    if (allASCII(text))
        return std::string(text);
    if (!UTF8::isValid(text))
        return std::nullopt;
    UErrorCode status = U_ZERO_ERROR;
    const UNormalizer2* nfc = unorm2_getNFCInstance(&status);
    if (U_FAILURE(status))
        return std::nullopt;
    const std::u16string source = ICUText::utf16(text);
    // The first pass guesses a buffer 16 units longer than the source. On U_BUFFER_OVERFLOW_ERROR,
    // ICU reports the length it needs, and the second pass runs with exactly that size.
    std::u16string normal(source.size() + 16, u'\0');
    const auto normalize = [&] {
        return unorm2_normalize(nfc, source.data(), static_cast<int32_t>(source.size()), normal.data(),
                                static_cast<int32_t>(normal.size()), &status);
    };
    int32_t length = normalize();
    if (status == U_BUFFER_OVERFLOW_ERROR) {
        status = U_ZERO_ERROR;
        normal.resize(static_cast<size_t>(length));
        length = normalize();
    }
    if (U_FAILURE(status))
        return std::nullopt;
    // This trims the unused tail of the guessed buffer.
    normal.resize(static_cast<size_t>(length));
    return ICUText::utf8(normal);
}

} // namespace

bool textEquals(std::string_view a, std::string_view b) {
    if (a == b)
        return true;
    // Two ASCII texts that differ byte by byte cannot be canonically equal, so ICU is skipped.
    if (allASCII(a) && allASCII(b))
        return false;
    const auto left = composed(a);
    const auto right = composed(b);
    // Invalid text on either side gives false here; identical invalid texts already matched above.
    return left && right && *left == *right;
}

bool containsText(const std::set<std::string>& set, std::string_view text) {
    // The exact lookup catches byte-identical elements in logarithmic time. The loop below scans
    // every element, composing each one.
    if (set.find(std::string(text)) != set.end())
        return true;
    const auto wanted = composed(text);
    if (!wanted)
        return false;
    for (const auto& element : set) {
        if (allASCII(element) && allASCII(text))
            continue; // already ruled out by the exact lookup
        const auto candidate = composed(element);
        if (candidate && *candidate == *wanted)
            return true;
    }
    return false;
}

} // namespace oculant

#include "OculantPlatform/Foundation/ICUText.h"

#include <unicode/ustring.h>

namespace oculant::ICUText {

namespace {

// One of ICU's conversions between UTF-8 and UTF-16 into a buffer of `capacity` units, each
// ill-formed part replaced by U+FFFD; empty when ICU refuses.
template <typename Out, typename In, typename Convert> Out converted(In in, std::size_t capacity, Convert convert) {
    Out out(capacity, typename Out::value_type{});
    int32_t length = 0;
    UErrorCode status = U_ZERO_ERROR;
    convert(out.data(), static_cast<int32_t>(out.size()), &length, in.data(), static_cast<int32_t>(in.size()), 0xFFFD,
            nullptr, &status);
    if (U_FAILURE(status))
        return {};
    out.resize(static_cast<size_t>(length));
    return out;
}

} // namespace

std::u16string utf16(std::string_view utf8) {
    // A UTF-8 sequence never yields more UTF-16 units than it has bytes.
    return converted<std::u16string>(utf8, utf8.size(), u_strFromUTF8WithSub);
}

std::string utf8(std::u16string_view utf16) {
    // At most three bytes for each UTF-16 unit.
    return converted<std::string>(utf16, utf16.size() * 3, u_strToUTF8WithSub);
}

} // namespace oculant::ICUText

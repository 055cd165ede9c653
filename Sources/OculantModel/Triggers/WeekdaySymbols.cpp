/*
 * Reads a locale's weekday names from ICU's date-format symbols and returns them as UTF-8. Both
 * public readers go through one helper. It opens a formatter for the locale, or for root when none
 * is given, fetches the seven symbols of the requested width and converts each one. A name ICU
 * cannot give stays an empty string.
 */
#include "OculantModel/Triggers/WeekdaySymbols.h"


#include <unicode/udat.h>
#include <unicode/ustring.h>

#include <memory>

namespace oculant::WeekdaySymbols {

namespace {

std::string utf8(const UChar* text, int32_t length) {
    UErrorCode status = U_ZERO_ERROR;
    int32_t needed = 0;
    // The first call has no buffer and only measures; ICU reports the needed byte count with a
    // buffer-overflow status, which is expected here.
    u_strToUTF8(nullptr, 0, &needed, text, length, &status);
    if (status != U_BUFFER_OVERFLOW_ERROR && U_FAILURE(status))
        return {};
    std::string result(static_cast<std::size_t>(needed), '\0');
    status = U_ZERO_ERROR;
    // The string holds exactly the bytes with no room for a terminator; the warning ICU gives for
    // that is not a failure.
    u_strToUTF8(result.data(), needed, nullptr, text, length, &status);
    return U_FAILURE(status) ? std::string() : result;
}

Names names(const std::optional<std::string>& localeIdentifier, UDateFormatSymbolType type) {
    Names result;
    UErrorCode status = U_ZERO_ERROR;
    const std::unique_ptr<UDateFormat, decltype(&udat_close)> format(
        udat_open(UDAT_NONE, UDAT_SHORT, localeIdentifier ? localeIdentifier->c_str() : "root", nullptr, 0, nullptr,
                  0, &status),
        &udat_close);
    // A formatter that cannot be opened gives seven empty names.
    if (U_FAILURE(status) || !format)
        return result;
    for (int day = 1; day <= 7; ++day) {
        UChar buffer[64];
        status = U_ZERO_ERROR;
        // ICU numbers the weekday symbols from UCAL_SUNDAY = 1, as the rules do.
        const int32_t length = udat_getSymbols(format.get(), type, day, buffer, 64, &status);
        if (U_SUCCESS(status))
            result[static_cast<std::size_t>(day - 1)] = utf8(buffer, length);
    }
    return result;
}

} // namespace

Names shortNames(const std::optional<std::string>& localeIdentifier) {
    return names(localeIdentifier, UDAT_SHORT_WEEKDAYS);
}

Names fullNames(const std::optional<std::string>& localeIdentifier) {
    return names(localeIdentifier, UDAT_WEEKDAYS);
}

} // namespace oculant::WeekdaySymbols

#include "OculantCore/Time/DateTimeText.h"

#include "OculantPlatform/Foundation/ICUText.h"

#include <memory>
#include <unicode/udat.h>

namespace oculant {

namespace {

std::string dateTimeText(Date date, const Calendar& calendar, UDateFormatStyle style) {
    // A calendar that follows the C library is shown at its offset at this very instant, as
    // `date` would show it: ICU formats the wall-clock reading in UTC.
    std::u16string zone = u"UTC";
    double seconds = date.unixSeconds();
    if (calendar.followsCLibrary()) {
        const auto offset = calendar.utcOffset(date);
        if (!offset)
            return date.iso8601();
        seconds += *offset;
    } else {
        zone = ICUText::utf16(calendar.timeZoneIdentifier());
    }
    UErrorCode status = U_ZERO_ERROR;
    const std::string locale = calendar.localeIdentifier().value_or("");
    const std::unique_ptr<UDateFormat, void (*)(UDateFormat*)> format(
        udat_open(style, style, locale.c_str(), zone.data(), static_cast<int32_t>(zone.size()),
                  nullptr, 0, &status),
        udat_close);
    if (U_FAILURE(status) || !format)
        return date.iso8601();
    UChar text[256];
    const int32_t length = udat_format(format.get(), seconds * 1000.0, text,
                                       static_cast<int32_t>(std::size(text)), nullptr, &status);
    if (U_FAILURE(status) || status == U_STRING_NOT_TERMINATED_WARNING)
        return date.iso8601();
    return ICUText::utf8(std::u16string_view(text, static_cast<size_t>(length)));
}

} // namespace

std::string shortDateTime(Date date, const Calendar& calendar) { return dateTimeText(date, calendar, UDAT_SHORT); }

std::string mediumDateTime(Date date, const Calendar& calendar) {
    // ICU's root style would read "2026 M03 8 17:00:00".
    if (!calendar.localeIdentifier())
        return shortDateTime(date, calendar);
    return dateTimeText(date, calendar, UDAT_MEDIUM);
}

} // namespace oculant

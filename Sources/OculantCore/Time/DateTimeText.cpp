#include "OculantCore/Time/DateTimeText.h"

#include <memory>
#include <unicode/datefmt.h>
#include <unicode/locid.h>
#include <unicode/simpletz.h>
#include <unicode/timezone.h>

namespace oculant {

std::string shortDateTime(Date date, const Calendar& calendar) {
    const icu::Locale locale =
        calendar.localeIdentifier() ? icu::Locale(calendar.localeIdentifier()->c_str()) : icu::Locale::getRoot();
    std::unique_ptr<icu::DateFormat> format(
        icu::DateFormat::createDateTimeInstance(icu::DateFormat::kShort, icu::DateFormat::kShort, locale));
    if (!format)
        return date.iso8601();
    if (calendar.followsCLibrary()) {
        // The C library's offset at this very instant, as `date` would show it.
        const auto offset = calendar.utcOffset(date);
        if (!offset)
            return date.iso8601();
        format->adoptTimeZone(new icu::SimpleTimeZone(*offset * 1000, icu::UnicodeString::fromUTF8(calendar.timeZoneIdentifier())));
    } else {
        format->adoptTimeZone(icu::TimeZone::createTimeZone(icu::UnicodeString::fromUTF8(calendar.timeZoneIdentifier())));
    }
    icu::UnicodeString text;
    format->format(static_cast<UDate>(date.unixSeconds() * 1000.0), text);
    std::string out;
    text.toUTF8String(out);
    return out;
}

} // namespace oculant

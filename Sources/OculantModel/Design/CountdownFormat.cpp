/*
 * Turns the countdown settings into text: the stored names and picker titles, the countdown text
 * itself and the moment that text next changes. `remaining` and `countdownChangesAt` branch the
 * same three ways (end time, compact with automatic seconds, whole-second counts), so a caller can
 * redraw at the returned moment and get the next text. The end-time text is built through ICU from
 * a skeleton chosen by the hour cycle and by whether the day differs, and falls back to ISO 8601
 * when any ICU step fails.
 */
#include "OculantModel/Design/CountdownFormat.h"

#include "OculantCore/Time/Calendar.h"
#include "OculantModel/StatusText.h"
#include "OculantPlatform/Foundation/ICUText.h"
#include "OculantPlatform/Foundation/RawValueTable.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <unicode/udat.h>
#include <unicode/udatpg.h>

namespace oculant {

namespace {
// One name per case, listed in the order the enum declares them.
constexpr detail::RawValueTable<CountdownFormat, 3> countdownFormatNames{{"compact", "clock", "endTime"}};
} // namespace

std::string_view rawValue(CountdownFormat value) {
    return countdownFormatNames.rawValue(value);
}

std::optional<CountdownFormat> countdownFormatFrom(std::string_view raw) {
    return countdownFormatNames.from(raw);
}

// The one-argument title is the automatic sample: compact without seconds, clock with them.
std::string_view label(CountdownFormat format) {
    return label(format, CountdownSeconds::automatic);
}

std::string_view label(CountdownFormat format, CountdownSeconds seconds) {
    switch (format) {
    case CountdownFormat::compact:
        // Only `show` adds "0s"; `automatic` and `hide` give the same compact title.
        return seconds == CountdownSeconds::show ? "Compact \u00B7 1h 30m 0s" : "Compact \u00B7 1h 30m";
    case CountdownFormat::clock:
        // Only `hide` drops the clock's seconds; `automatic` keeps them.
        return seconds == CountdownSeconds::hide ? "Clock \u00B7 1:30" : "Clock \u00B7 1:30:00";
    case CountdownFormat::endTime:
        return "End time";
    }
    // Reached only for a value outside the declared cases, giving an empty title.
    return {};
}

namespace {

// The end time through ICU: the skeleton's best pattern for the locale, in the calendar's zone.
std::string endTimeText(Date until, Date now, CountdownSeconds seconds, CountdownHourCycle hourCycle,
                        const std::string& localeIdentifier, const Calendar& calendar) {
    // A date that cannot be written (NaN) is the present; one beyond the stored range is its edge.
    if (std::isnan(until.secondsSince2001))
        until = now;
    // Infinities also end up here, at plus or minus `maximumDateMagnitude`.
    until.secondsSince2001 = std::clamp(until.secondsSince2001, -maximumDateMagnitude, maximumDateMagnitude);

    const bool withSeconds = seconds == CountdownSeconds::show;
    std::u16string skeleton;
    // In ICU skeletons "j" takes the locale's preferred hour symbol, "h" with "a" forces 12-hour
    // with a day period, and "HH" forces 24-hour.
    switch (hourCycle) {
    case CountdownHourCycle::system:
        skeleton = withSeconds ? u"jmmss" : u"jmm";
        break;
    case CountdownHourCycle::twelveHour:
        skeleton = withSeconds ? u"hmmssa" : u"hmma";
        break;
    case CountdownHourCycle::twentyFourHour:
        skeleton = withSeconds ? u"HHmmss" : u"HHmm";
        break;
    }
    // The generator puts year, abbreviated month and day in the locale's order around the time.
    if (!calendar.isDateInSameDay(until, now))
        skeleton = u"yMMMd" + skeleton;

    // A calendar that follows the C library is written at its offset at that instant: ICU
    // formats the wall-clock reading in UTC.
    std::u16string zone = u"UTC";
    double instant = until.unixSeconds();
    if (calendar.followsCLibrary()) {
        // With an offset of +3600, an end at 12:00 UTC is formatted as 13:00 in UTC. An unknown
        // offset writes the UTC time.
        instant += calendar.utcOffset(until).value_or(0);
    } else {
        zone = ICUText::utf16(calendar.timeZoneIdentifier());
    }

    // The hours keyword goes to both the generator and the formatter, so both follow the chosen
    // cycle.
    const std::string adjusted = locale(hourCycle, localeIdentifier);
    UErrorCode status = U_ZERO_ERROR;
    const std::unique_ptr<UDateTimePatternGenerator, void (*)(UDateTimePatternGenerator*)> generator(
        udatpg_open(adjusted.c_str(), &status), udatpg_close);
    if (U_FAILURE(status) || !generator)
        return until.iso8601();
    UChar pattern[128];
    const int32_t patternLength =
        udatpg_getBestPattern(generator.get(), skeleton.data(), static_cast<int32_t>(skeleton.size()), pattern,
                              static_cast<int32_t>(std::size(pattern)), &status);
    // A pattern that exactly fills the buffer comes back unterminated; it is treated like a
    // failure.
    if (U_FAILURE(status) || status == U_STRING_NOT_TERMINATED_WARNING)
        return until.iso8601();
    const std::unique_ptr<UDateFormat, void (*)(UDateFormat*)> format(
        udat_open(UDAT_PATTERN, UDAT_PATTERN, adjusted.c_str(), zone.data(), static_cast<int32_t>(zone.size()),
                  pattern, patternLength, &status),
        udat_close);
    if (U_FAILURE(status) || !format)
        return until.iso8601();
    UChar text[256];
    const int32_t length =
        udat_format(format.get(), instant * 1000.0, text, static_cast<int32_t>(std::size(text)), nullptr, &status);
    if (U_FAILURE(status) || status == U_STRING_NOT_TERMINATED_WARNING)
        return until.iso8601();
    return ICUText::utf8(std::u16string_view(text, static_cast<std::size_t>(length)));
}

// Pads only single digits: 5 gives "05", 42 stays "42".
std::string twoDigits(std::int64_t value) {
    return (value < 10 ? "0" : "") + std::to_string(value);
}

} // namespace

std::string remaining(CountdownFormat format, Date until, Date now, CountdownSeconds seconds,
                      CountdownHourCycle hourCycle, const std::string& localeIdentifier, const Calendar& calendar) {
    if (format == CountdownFormat::endTime)
        return endTimeText(until, now, seconds, hourCycle, localeIdentifier, calendar);
    if (format == CountdownFormat::compact && seconds == CountdownSeconds::automatic)
        return remainingText(until, now);

    const std::int64_t s = wholeSecondsLeft(until, now);
    if (seconds == CountdownSeconds::hide) {
        // Hidden seconds round up to whole minutes. For example, 5401 s gives 91 minutes, which is
        // "1h 31m" or "1:31", and 0 s gives "0m" or "0:00".
        const std::int64_t minutes = (s + 59) / 60;
        const std::int64_t hours = minutes / 60;
        const std::int64_t rest = minutes % 60;
        if (format == CountdownFormat::clock)
            return std::to_string(hours) + ":" + twoDigits(rest);
        // Under an hour, compact has no hours part: 59 minutes gives "59m".
        if (minutes < 60)
            return std::to_string(minutes) + "m";
        return std::to_string(hours) + "h " + std::to_string(rest) + "m";
    }

    const std::int64_t hours = s / 3600;
    const std::int64_t minutes = s % 3600 / 60;
    const std::int64_t secs = s % 60;
    // With seconds, 3541 s gives "59:01" and 5400 s gives "1:30:00". Under an hour the minutes are
    // unpadded.
    if (format == CountdownFormat::clock) {
        if (s < 3600)
            return std::to_string(s / 60) + ":" + twoDigits(secs);
        return std::to_string(hours) + ":" + twoDigits(minutes) + ":" + twoDigits(secs);
    }
    // Compact with seconds: 5400 gives "1h 30m 0s", 61 gives "1m 1s" and 0 gives "0s".
    if (s >= 3600)
        return std::to_string(hours) + "h " + std::to_string(minutes) + "m " + std::to_string(secs) + "s";
    if (s >= 60)
        return std::to_string(s / 60) + "m " + std::to_string(secs) + "s";
    return std::to_string(s) + "s";
}

std::optional<Date> countdownChangesAt(CountdownFormat format, Date until, Date now, CountdownSeconds seconds,
                                       const Calendar& calendar) {
    if (format == CountdownFormat::endTime) {
        // The time of day stays; the date in front goes once `until`'s day has come.
        const auto dayStarts = calendar.startOfDay(until);
        // No change when the day has no start or that start is not after `now`.
        return dayStarts && *dayStarts > now ? dayStarts : std::nullopt;
    }
    if (format == CountdownFormat::compact && seconds == CountdownSeconds::automatic)
        return remainingTextChangesAt(until, now);

    // The other forms follow the whole seconds left: the largest count below the one now that
    // reads differently is reached at `until` minus that count.
    const std::int64_t s = wholeSecondsLeft(until, now);
    // At zero every form shows its zero text from then on.
    if (s == 0)
        return std::nullopt;
    // With hidden seconds, 125 s shows 3 minutes; next is 180 - 60 = 120, and at 120 s left the
    // text reads 2. With seconds, 90 s changes at 89.
    const std::int64_t next = seconds == CountdownSeconds::hide ? (s + 59) / 60 * 60 - 60 : s - 1;
    return Date{until.secondsSince2001 - static_cast<double>(next)};
}

} // namespace oculant

/*
 * Wraps an ICU time zone so trigger schedules can convert between instants and wall-clock fields.
 * Every TriggerCalendar copy shares one immutable Zone through a shared_ptr, so copying is cheap.
 * Each query builds a fresh proleptic Gregorian calendar from that zone, so the value itself holds
 * no mutable calendar state. `localTime` splits an instant into fields, and `date` assembles
 * fields back into an instant under ICU's lenient rules.
 */
#include "OculantCore/Triggers/TriggerCalendar.h"

#include <cmath>
#include <unicode/gregocal.h>
#include <unicode/timezone.h>
#include <unicode/ucal.h>

namespace oculant {

struct TriggerCalendar::Zone {
    std::unique_ptr<icu::TimeZone> timeZone;
};

namespace {

// Returns null on any ICU failure, which both callers turn into an empty result.
std::unique_ptr<icu::GregorianCalendar> makeCalendar(const icu::TimeZone& zone) {
    UErrorCode status = U_ZERO_ERROR;
    auto calendar = std::make_unique<icu::GregorianCalendar>(zone, icu::Locale::getRoot(), status);
    if (U_FAILURE(status))
        return nullptr;
    // A proleptic Gregorian calendar, as the platform's calendar is.
    calendar->setGregorianChange(U_DATE_MIN, status);
    if (U_FAILURE(status))
        return nullptr;
    return calendar;
}

// ICU's UDate counts milliseconds since the Unix epoch, so conversion goes through Date's Unix
// seconds scaled by 1000.
UDate toUDate(Date date) {
    return date.unixSeconds() * 1000.0;
}
Date fromUDate(UDate millis) {
    return Date::fromUnix(millis / 1000.0);
}

} // namespace

TriggerCalendar TriggerCalendar::current() {
    auto zone = std::make_shared<Zone>();
    // createDefault returns a newly allocated zone, whose ownership the unique_ptr takes over.
    zone->timeZone.reset(icu::TimeZone::createDefault());
    return TriggerCalendar(std::move(zone));
}

std::optional<TriggerCalendar> TriggerCalendar::inTimeZone(std::string_view identifier) {
    const icu::UnicodeString name = icu::UnicodeString::fromUTF8(
        icu::StringPiece(identifier.data(), static_cast<int32_t>(identifier.size())));
    std::unique_ptr<icu::TimeZone> timeZone(icu::TimeZone::createTimeZone(name));
    // ICU hands back the Unknown zone rather than null for an unrecognised ID, so matching that
    // zone counts as a failed lookup.
    if (!timeZone || *timeZone == icu::TimeZone::getUnknown())
        return std::nullopt;
    auto zone = std::make_shared<Zone>();
    zone->timeZone = std::move(timeZone);
    return TriggerCalendar(std::move(zone));
}

std::string TriggerCalendar::timeZoneIdentifier() const {
    icu::UnicodeString id;
    m_zone->timeZone->getID(id);
    std::string result;
    id.toUTF8String(result);
    return result;
}

std::optional<TriggerCalendar::LocalTime> TriggerCalendar::localTime(Date date) const {
    // Non-finite instants are rejected before they reach ICU.
    if (!std::isfinite(date.secondsSince2001))
        return std::nullopt;
    auto calendar = makeCalendar(*m_zone->timeZone);
    if (!calendar)
        return std::nullopt;
    UErrorCode status = U_ZERO_ERROR;
    calendar->setTime(toUDate(date), status);
    LocalTime local;
    local.year = calendar->get(UCAL_EXTENDED_YEAR, status);
    // ICU months are zero-based, so adding one gives 1...12. UCAL_DAY_OF_WEEK already counts 1 =
    // Sunday ... 7 = Saturday.
    local.month = calendar->get(UCAL_MONTH, status) + 1;
    local.day = calendar->get(UCAL_DATE, status);
    local.weekday = calendar->get(UCAL_DAY_OF_WEEK, status);
    local.hour = calendar->get(UCAL_HOUR_OF_DAY, status);
    local.minute = calendar->get(UCAL_MINUTE, status);
    local.second = calendar->get(UCAL_SECOND, status);
    // The status accumulates across all the get calls, so this single check catches a failure in
    // any of them.
    if (U_FAILURE(status))
        return std::nullopt;
    return local;
}

std::optional<Date> TriggerCalendar::date(int year, int month, int day, int hour, int minute,
                                          RepeatedTime repeated) const {
    auto calendar = makeCalendar(*m_zone->timeZone);
    if (!calendar)
        return std::nullopt;
    // Leniency lets out-of-range fields roll over. For example, day 31 of month 4 becomes May 1.
    calendar->setLenient(true);
    calendar->setSkippedWallTimeOption(UCAL_WALLTIME_NEXT_VALID);
    calendar->setRepeatedWallTimeOption(repeated == RepeatedTime::first ? UCAL_WALLTIME_FIRST
                                                                        : UCAL_WALLTIME_LAST);
    // Clearing every field keeps anything from the calendar's current time out of the result.
    calendar->clear();
    calendar->set(UCAL_EXTENDED_YEAR, year);
    calendar->set(UCAL_MONTH, month - 1);
    calendar->set(UCAL_DATE, day);
    calendar->set(UCAL_HOUR_OF_DAY, hour);
    calendar->set(UCAL_MINUTE, minute);
    calendar->set(UCAL_SECOND, 0);
    calendar->set(UCAL_MILLISECOND, 0);
    UErrorCode status = U_ZERO_ERROR;
    const UDate millis = calendar->getTime(status);
    if (U_FAILURE(status))
        return std::nullopt;
    return fromUDate(millis);
}

} // namespace oculant

#include "OculantCore/Time/Calendar.h"

#include <cmath>
#include <cstdlib>
#include <memory>
#include <unicode/gregocal.h>
#include <unicode/timezone.h>

namespace oculant {

namespace {

// How many days ahead a wall-clock search looks. A day or two suffices even across clock
// changes; the margin covers zones that once skipped a whole calendar day.
constexpr int searchDays = 8;

std::string utf8(const icu::UnicodeString& text) {
    std::string out;
    text.toUTF8String(out);
    return out;
}

bool isKnownTimeZone(const std::string& identifier) {
    std::unique_ptr<icu::TimeZone> zone(icu::TimeZone::createTimeZone(icu::UnicodeString::fromUTF8(identifier)));
    icu::UnicodeString id;
    return zone && zone->getID(id) != icu::UnicodeString(UCAL_UNKNOWN_ZONE_ID);
}

std::string hostTimeZone() {
    std::unique_ptr<icu::TimeZone> zone(icu::TimeZone::detectHostTimeZone());
    icu::UnicodeString id;
    if (!zone || zone->getID(id) == icu::UnicodeString(UCAL_UNKNOWN_ZONE_ID))
        return "UTC";
    return utf8(id);
}

// TZ as the C library reads it: ":Area/City", "Area/City" or a path into the zone database;
// empty means UTC. A value ICU does not know falls back to UTC as well.
std::string timeZoneFromVariable(const char* value) {
    if (value == nullptr)
        return hostTimeZone();
    std::string text = value;
    if (!text.empty() && text.front() == ':')
        text.erase(0, 1);
    if (const auto at = text.rfind("zoneinfo/"); at != std::string::npos)
        text.erase(0, at + 9);
    if (text.empty() || !isKnownTimeZone(text))
        return "UTC";
    return text;
}

// "de_DE.UTF-8" and "de_DE@euro" name the locale "de_DE"; "C" and "POSIX" name none.
std::optional<std::string> localeFromVariable(std::string text) {
    if (const auto cut = text.find_first_of(".@"); cut != std::string::npos)
        text.erase(cut);
    if (text.empty() || text == "C" || text == "POSIX")
        return std::nullopt;
    return text;
}

class WallClock {
public:
    explicit WallClock(const std::string& timeZone, UCalendarWallTimeOption repeated = UCAL_WALLTIME_FIRST) {
        UErrorCode status = U_ZERO_ERROR;
        m_calendar = std::make_unique<icu::GregorianCalendar>(
            icu::TimeZone::createTimeZone(icu::UnicodeString::fromUTF8(timeZone)), icu::Locale::getRoot(), status);
        if (U_FAILURE(status)) {
            m_calendar.reset();
            return;
        }
        m_calendar->setLenient(true);
        m_calendar->setSkippedWallTimeOption(UCAL_WALLTIME_NEXT_VALID);
        m_calendar->setRepeatedWallTimeOption(repeated);
    }

    bool valid() const { return m_calendar != nullptr; }

    struct Day {
        int32_t year; // extended (proleptic) year
        int32_t month;
        int32_t day;
        friend bool operator==(const Day&, const Day&) = default;
    };

    std::optional<Day> dayOf(Date date) {
        if (!setDate(date))
            return std::nullopt;
        UErrorCode status = U_ZERO_ERROR;
        Day day{m_calendar->get(UCAL_EXTENDED_YEAR, status), m_calendar->get(UCAL_MONTH, status),
                m_calendar->get(UCAL_DATE, status)};
        if (U_FAILURE(status))
            return std::nullopt;
        return day;
    }

    // The instant showing the given wall-clock time on `day` plus `dayOffset` days.
    std::optional<Date> instant(Day day, int dayOffset, int hour, int minute) {
        m_calendar->clear();
        m_calendar->set(UCAL_EXTENDED_YEAR, day.year);
        m_calendar->set(UCAL_MONTH, day.month);
        m_calendar->set(UCAL_DATE, day.day + dayOffset);
        m_calendar->set(UCAL_HOUR_OF_DAY, hour);
        m_calendar->set(UCAL_MINUTE, minute);
        m_calendar->set(UCAL_SECOND, 0);
        m_calendar->set(UCAL_MILLISECOND, 0);
        return currentDate();
    }

    std::optional<Calendar::Components> components(Date date) {
        if (!setDate(date))
            return std::nullopt;
        UErrorCode status = U_ZERO_ERROR;
        Calendar::Components c;
        c.year = m_calendar->get(UCAL_EXTENDED_YEAR, status);
        c.month = m_calendar->get(UCAL_MONTH, status) + 1;
        c.day = m_calendar->get(UCAL_DATE, status);
        c.weekday = m_calendar->get(UCAL_DAY_OF_WEEK, status);
        c.hour = m_calendar->get(UCAL_HOUR_OF_DAY, status);
        c.minute = m_calendar->get(UCAL_MINUTE, status);
        c.second = m_calendar->get(UCAL_SECOND, status);
        if (U_FAILURE(status))
            return std::nullopt;
        return c;
    }

    std::optional<Date> adding(int days, Date date) {
        if (!setDate(date))
            return std::nullopt;
        UErrorCode status = U_ZERO_ERROR;
        m_calendar->add(UCAL_DATE, days, status);
        if (U_FAILURE(status))
            return std::nullopt;
        return currentDate();
    }

private:
    bool setDate(Date date) {
        if (!std::isfinite(date.secondsSince2001))
            return false;
        UErrorCode status = U_ZERO_ERROR;
        m_calendar->setTime(date.unixSeconds() * 1000.0, status);
        return U_SUCCESS(status);
    }

    std::optional<Date> currentDate() {
        UErrorCode status = U_ZERO_ERROR;
        const UDate millis = m_calendar->getTime(status);
        if (U_FAILURE(status))
            return std::nullopt;
        return Date::fromUnix(millis / 1000.0);
    }

    std::unique_ptr<icu::GregorianCalendar> m_calendar;
};

} // namespace

Calendar::Calendar(std::string timeZoneIdentifier, std::optional<std::string> localeIdentifier)
    : m_timeZone(std::move(timeZoneIdentifier)), m_locale(std::move(localeIdentifier)) {}

Calendar Calendar::current() {
    return fromEnvironment([](const char* name) { return static_cast<const char*>(std::getenv(name)); });
}

Calendar Calendar::fromEnvironment(const EnvironmentLookup& lookup) {
    std::optional<std::string> locale;
    for (const char* name : {"LC_ALL", "LC_TIME", "LANG"}) {
        const char* value = lookup(name);
        if (value != nullptr && *value != '\0') {
            locale = localeFromVariable(value);
            break;
        }
    }
    return Calendar(timeZoneFromVariable(lookup("TZ")), std::move(locale));
}

std::optional<Date> Calendar::nextDate(Date after, int hour, int minute) const {
    WallClock clock(m_timeZone);
    if (!clock.valid())
        return std::nullopt;
    const auto day = clock.dayOf(after);
    if (!day)
        return std::nullopt;
    for (int offset = 0; offset <= searchDays; ++offset) {
        const auto candidate = clock.instant(*day, offset, hour, minute);
        if (!candidate)
            return std::nullopt;
        if (*candidate > after)
            return candidate;
    }
    return std::nullopt;
}

std::optional<Date> Calendar::startOfDay(Date date) const {
    WallClock clock(m_timeZone);
    if (!clock.valid())
        return std::nullopt;
    const auto day = clock.dayOf(date);
    if (!day)
        return std::nullopt;
    return clock.instant(*day, 0, 0, 0);
}

std::optional<Date> Calendar::addingDays(int days, Date date) const {
    WallClock clock(m_timeZone);
    if (!clock.valid())
        return std::nullopt;
    return clock.adding(days, date);
}

bool Calendar::isDateInSameDay(Date a, Date b) const {
    WallClock clock(m_timeZone);
    if (!clock.valid())
        return false;
    const auto dayA = clock.dayOf(a);
    const auto dayB = clock.dayOf(b);
    return dayA && dayB && *dayA == *dayB;
}

std::optional<Calendar::Components> Calendar::components(Date date) const {
    WallClock clock(m_timeZone);
    if (!clock.valid())
        return std::nullopt;
    return clock.components(date);
}

std::optional<Date> Calendar::date(int year, int month, int day, int hour, int minute, RepeatedTime repeated) const {
    WallClock clock(m_timeZone, repeated == RepeatedTime::first ? UCAL_WALLTIME_FIRST : UCAL_WALLTIME_LAST);
    if (!clock.valid())
        return std::nullopt;
    return clock.instant({year, month - 1, day}, 0, hour, minute);
}

} // namespace oculant

#include "OculantCore/Time/Calendar.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <ctime>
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

// Only the zones of ICU's database count: ICU also reads custom identifiers such as "GMT+3",
// but with the opposite sign to the C library, which takes "GMT+3" as three hours west.
bool isKnownTimeZone(const std::string& identifier) {
    UErrorCode status = U_ZERO_ERROR;
    icu::UnicodeString canonical;
    UBool isSystemID = false;
    icu::TimeZone::getCanonicalID(icu::UnicodeString::fromUTF8(identifier), canonical, isSystemID, status);
    return U_SUCCESS(status) && isSystemID && canonical != icu::UnicodeString(UCAL_UNKNOWN_ZONE_ID);
}

std::optional<std::string> hostTimeZone() {
    std::unique_ptr<icu::TimeZone> zone(icu::TimeZone::detectHostTimeZone());
    icu::UnicodeString id;
    if (!zone || zone->getID(id) == icu::UnicodeString(UCAL_UNKNOWN_ZONE_ID))
        return std::nullopt;
    return utf8(id);
}

// TZ as the C library reads it: ":Area/City", "Area/City" or a path into the zone database;
// empty means UTC. Nothing for a value ICU does not know.
std::optional<std::string> timeZoneFromVariable(const char* value) {
    if (value == nullptr)
        return hostTimeZone();
    std::string text = value;
    if (!text.empty() && text.front() == ':')
        text.erase(0, 1);
    if (const auto at = text.rfind("zoneinfo/"); at != std::string::npos)
        text.erase(0, at + 9);
    if (text.empty())
        return "UTC";
    if (!isKnownTimeZone(text))
        return std::nullopt;
    return text;
}

// Whether `value` is this process's own TZ, the one the C library reads.
bool isProcessTimeZone(const char* value) {
    const char* own = std::getenv("TZ");
    if (value == nullptr || own == nullptr)
        return value == own;
    return std::strcmp(value, own) == 0;
}

// Seconds east of UTC in the C library's local time at a moment (Unix seconds).
std::optional<long> cLibraryOffset(double unixSeconds) {
    constexpr double range = 1e15; // far inside time_t, far outside any calendar question
    if (!std::isfinite(unixSeconds) || std::fabs(unixSeconds) > range)
        return std::nullopt;
    const auto moment = static_cast<std::time_t>(std::floor(unixSeconds));
    std::tm parts{};
    if (localtime_r(&moment, &parts) == nullptr)
        return std::nullopt;
    return parts.tm_gmtoff;
}

// The moment the C library's local time shows `wall` (a wall-clock reading in seconds, counted
// like Unix time), with the calendar's clock-change policy: a repeated reading is its first
// occurrence (or its last, when asked), a skipped one the first moment after the gap. Looks at
// the offsets in force a day either side, which covers any one clock change.
std::optional<double> cLibraryMoment(double wall, bool firstOccurrence) {
    constexpr double day = 86'400;
    std::optional<double> chosen;
    long lowest = 0;
    long highest = 0;
    bool first = true;
    for (const double probe : {wall - day, wall, wall + day}) {
        const auto offset = cLibraryOffset(probe);
        if (!offset)
            return std::nullopt;
        lowest = first ? *offset : std::min(lowest, *offset);
        highest = first ? *offset : std::max(highest, *offset);
        first = false;
        const double candidate = wall - static_cast<double>(*offset);
        if (cLibraryOffset(candidate) != offset)
            continue;
        if (!chosen || (firstOccurrence ? candidate < *chosen : candidate > *chosen))
            chosen = candidate;
    }
    if (chosen)
        return chosen;
    // Skipped: the first whole second whose reading is at or past `wall`.
    const auto reading = [](double moment) -> std::optional<double> {
        const auto offset = cLibraryOffset(moment);
        return offset ? std::optional<double>(moment + static_cast<double>(*offset)) : std::nullopt;
    };
    double low = std::floor(wall - static_cast<double>(highest)); // reads before `wall`
    double high = std::ceil(wall - static_cast<double>(lowest));  // reads at or past it
    const auto highReading = reading(high);
    if (!highReading || *highReading < wall)
        return std::nullopt;
    while (high - low > 1) {
        const double middle = std::floor((low + high) / 2);
        const auto middleReading = reading(middle);
        if (!middleReading)
            return std::nullopt;
        (*middleReading >= wall ? high : low) = middle;
    }
    return high;
}

// "de_DE.UTF-8" and "de_DE@euro" name the locale "de_DE"; "C" and "POSIX" name none.
std::optional<std::string> localeFromVariable(std::string text) {
    if (const auto cut = text.find_first_of(".@"); cut != std::string::npos)
        text.erase(cut);
    if (text.empty() || text == "C" || text == "POSIX")
        return std::nullopt;
    return text;
}

// ICU's calendar arithmetic in the calendar's zone. For a calendar that follows the C library,
// ICU works in UTC on wall-clock readings, and the C library's offsets turn moments into
// readings and back.
class WallClock {
public:
    explicit WallClock(const Calendar& calendar, UCalendarWallTimeOption repeated = UCAL_WALLTIME_FIRST)
        : m_followsCLibrary(calendar.followsCLibrary()), m_firstOccurrence(repeated == UCAL_WALLTIME_FIRST) {
        UErrorCode status = U_ZERO_ERROR;
        icu::TimeZone* zone = m_followsCLibrary
                                  ? icu::TimeZone::getGMT()->clone()
                                  : icu::TimeZone::createTimeZone(icu::UnicodeString::fromUTF8(calendar.timeZoneIdentifier()));
        m_calendar = std::make_unique<icu::GregorianCalendar>(zone, icu::Locale::getRoot(), status);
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
        double seconds = date.unixSeconds();
        if (m_followsCLibrary) {
            const auto offset = cLibraryOffset(seconds);
            if (!offset)
                return false;
            seconds += static_cast<double>(*offset);
        }
        UErrorCode status = U_ZERO_ERROR;
        m_calendar->setTime(seconds * 1000.0, status);
        return U_SUCCESS(status);
    }

    std::optional<Date> currentDate() {
        UErrorCode status = U_ZERO_ERROR;
        const UDate millis = m_calendar->getTime(status);
        if (U_FAILURE(status))
            return std::nullopt;
        if (!m_followsCLibrary)
            return Date::fromUnix(millis / 1000.0);
        const auto moment = cLibraryMoment(millis / 1000.0, m_firstOccurrence);
        if (!moment)
            return std::nullopt;
        return Date::fromUnix(*moment);
    }

    std::unique_ptr<icu::GregorianCalendar> m_calendar;
    bool m_followsCLibrary;
    bool m_firstOccurrence;
};

} // namespace

Calendar::Calendar(std::string timeZoneIdentifier, std::optional<std::string> localeIdentifier)
    : m_timeZone(std::move(timeZoneIdentifier)), m_locale(std::move(localeIdentifier)) {}

Calendar::Calendar(CLibraryTag, std::string timeZoneValue, std::optional<std::string> localeIdentifier)
    : m_timeZone(std::move(timeZoneValue)), m_locale(std::move(localeIdentifier)), m_followsCLibrary(true) {}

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
    const char* timeZone = lookup("TZ");
    if (auto known = timeZoneFromVariable(timeZone))
        return Calendar(std::move(*known), std::move(locale));
    if (isProcessTimeZone(timeZone)) {
        ::tzset(); // the C library reads TZ again only when asked
        return Calendar(CLibraryTag{}, timeZone ? timeZone : "localtime", std::move(locale));
    }
    return Calendar("UTC", std::move(locale));
}

std::optional<int> Calendar::utcOffset(Date date) const {
    if (!std::isfinite(date.secondsSince2001))
        return std::nullopt;
    if (m_followsCLibrary) {
        const auto offset = cLibraryOffset(date.unixSeconds());
        return offset ? std::optional<int>(static_cast<int>(*offset)) : std::nullopt;
    }
    std::unique_ptr<icu::TimeZone> zone(icu::TimeZone::createTimeZone(icu::UnicodeString::fromUTF8(m_timeZone)));
    UErrorCode status = U_ZERO_ERROR;
    int32_t raw = 0;
    int32_t dst = 0;
    zone->getOffset(date.unixSeconds() * 1000.0, false, raw, dst, status);
    if (U_FAILURE(status))
        return std::nullopt;
    return (raw + dst) / 1000;
}

std::optional<Date> Calendar::nextDate(Date after, int hour, int minute) const {
    WallClock clock(*this);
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
    WallClock clock(*this);
    if (!clock.valid())
        return std::nullopt;
    const auto day = clock.dayOf(date);
    if (!day)
        return std::nullopt;
    return clock.instant(*day, 0, 0, 0);
}

std::optional<Date> Calendar::addingDays(int days, Date date) const {
    WallClock clock(*this);
    if (!clock.valid())
        return std::nullopt;
    return clock.adding(days, date);
}

bool Calendar::isDateInSameDay(Date a, Date b) const {
    WallClock clock(*this);
    if (!clock.valid())
        return false;
    const auto dayA = clock.dayOf(a);
    const auto dayB = clock.dayOf(b);
    return dayA && dayB && *dayA == *dayB;
}

std::optional<Calendar::Components> Calendar::components(Date date) const {
    WallClock clock(*this);
    if (!clock.valid())
        return std::nullopt;
    return clock.components(date);
}

std::optional<Date> Calendar::date(int year, int month, int day, int hour, int minute, RepeatedTime repeated) const {
    WallClock clock(*this, repeated == RepeatedTime::first ? UCAL_WALLTIME_FIRST : UCAL_WALLTIME_LAST);
    if (!clock.valid())
        return std::nullopt;
    return clock.instant({year, month - 1, day}, 0, hour, minute);
}

} // namespace oculant

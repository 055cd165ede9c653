#include "OculantCore/Time/Calendar.h"

#include <algorithm>
#include <cmath>
#include <ctime>
#include <memory>
#include <mutex>
#include <sys/stat.h>
#include <unicode/ucal.h>
#include <unistd.h>

#include "OculantPlatform/Foundation/ICUText.h"
#include "OculantPlatform/Foundation/LocaleVariables.h"

namespace oculant {

namespace {

// How many days ahead a wall-clock search looks. A day or two suffices even across clock
// changes; the margin covers zones that once skipped a whole calendar day.
constexpr int searchDays = 8;

// ICU's name for a zone that is none of its own.
constexpr std::u16string_view unknownZone = u"Etc/Unknown";

// Only the zones of ICU's database count: ICU also reads custom identifiers such as "GMT+3",
// but with the opposite sign to the C library, which takes "GMT+3" as three hours west.
bool isKnownTimeZone(const std::string& identifier) {
    const std::u16string id = ICUText::utf16(identifier);
    UChar canonical[128];
    UBool isSystemID = false;
    UErrorCode status = U_ZERO_ERROR;
    const int32_t length =
        ucal_getCanonicalTimeZoneID(id.data(), static_cast<int32_t>(id.size()), canonical,
                                    static_cast<int32_t>(std::size(canonical)), &isSystemID, &status);
    return U_SUCCESS(status) && isSystemID &&
           std::u16string_view(canonical, static_cast<size_t>(length)) != unknownZone;
}

std::optional<std::string> hostTimeZone() {
    UChar id[128];
    UErrorCode status = U_ZERO_ERROR;
    const int32_t length = ucal_getHostTimeZone(id, static_cast<int32_t>(std::size(id)), &status);
    if (U_FAILURE(status) || status == U_STRING_NOT_TERMINATED_WARNING)
        return std::nullopt;
    const std::u16string_view name(id, static_cast<size_t>(length));
    if (name == unknownZone)
        return std::nullopt;
    return ICUText::utf8(name);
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

// ICU's calendar arithmetic in the calendar's zone. For a calendar that follows the C library,
// ICU works in UTC on wall-clock readings, and the C library's offsets turn moments into
// readings and back.
class WallClock {
public:
    explicit WallClock(const Calendar& calendar, UCalendarWallTimeOption repeated = UCAL_WALLTIME_FIRST)
        : m_followsCLibrary(calendar.followsCLibrary()), m_firstOccurrence(repeated == UCAL_WALLTIME_FIRST) {
        const std::u16string zone =
            m_followsCLibrary ? u"GMT" : ICUText::utf16(calendar.timeZoneIdentifier());
        UErrorCode status = U_ZERO_ERROR;
        m_calendar.reset(
            ucal_open(zone.data(), static_cast<int32_t>(zone.size()), "", UCAL_GREGORIAN, &status));
        if (U_FAILURE(status)) {
            m_calendar.reset();
            return;
        }
        ucal_setAttribute(m_calendar.get(), UCAL_LENIENT, 1);
        ucal_setAttribute(m_calendar.get(), UCAL_SKIPPED_WALL_TIME, UCAL_WALLTIME_NEXT_VALID);
        ucal_setAttribute(m_calendar.get(), UCAL_REPEATED_WALL_TIME, repeated);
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
        Day day{get(UCAL_EXTENDED_YEAR, status), get(UCAL_MONTH, status), get(UCAL_DATE, status)};
        if (U_FAILURE(status))
            return std::nullopt;
        return day;
    }

    // The instant showing the given wall-clock time on `day` plus `dayOffset` days.
    std::optional<Date> instant(Day day, int dayOffset, int hour, int minute) {
        UCalendar* calendar = m_calendar.get();
        ucal_clear(calendar);
        ucal_set(calendar, UCAL_EXTENDED_YEAR, day.year);
        ucal_set(calendar, UCAL_MONTH, day.month);
        ucal_set(calendar, UCAL_DATE, day.day + dayOffset);
        ucal_set(calendar, UCAL_HOUR_OF_DAY, hour);
        ucal_set(calendar, UCAL_MINUTE, minute);
        ucal_set(calendar, UCAL_SECOND, 0);
        ucal_set(calendar, UCAL_MILLISECOND, 0);
        return currentDate();
    }

    std::optional<Calendar::Components> components(Date date) {
        if (!setDate(date))
            return std::nullopt;
        UErrorCode status = U_ZERO_ERROR;
        Calendar::Components c;
        c.year = get(UCAL_EXTENDED_YEAR, status);
        c.month = get(UCAL_MONTH, status) + 1;
        c.day = get(UCAL_DATE, status);
        c.weekday = get(UCAL_DAY_OF_WEEK, status);
        c.hour = get(UCAL_HOUR_OF_DAY, status);
        c.minute = get(UCAL_MINUTE, status);
        c.second = get(UCAL_SECOND, status);
        if (U_FAILURE(status))
            return std::nullopt;
        return c;
    }

    std::optional<Date> adding(int days, Date date) {
        if (!setDate(date))
            return std::nullopt;
        UErrorCode status = U_ZERO_ERROR;
        ucal_add(m_calendar.get(), UCAL_DATE, days, &status);
        if (U_FAILURE(status))
            return std::nullopt;
        return currentDate();
    }

private:
    struct Closer {
        void operator()(UCalendar* calendar) const { ucal_close(calendar); }
    };

    int32_t get(UCalendarDateFields field, UErrorCode& status) {
        return ucal_get(m_calendar.get(), field, &status);
    }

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
        ucal_setMillis(m_calendar.get(), seconds * 1000.0, &status);
        return U_SUCCESS(status);
    }

    std::optional<Date> currentDate() {
        UErrorCode status = U_ZERO_ERROR;
        const UDate millis = ucal_getMillis(m_calendar.get(), &status);
        if (U_FAILURE(status))
            return std::nullopt;
        if (!m_followsCLibrary)
            return Date::fromUnix(millis / 1000.0);
        const auto moment = cLibraryMoment(millis / 1000.0, m_firstOccurrence);
        if (!moment)
            return std::nullopt;
        return Date::fromUnix(*moment);
    }

    std::unique_ptr<UCalendar, Closer> m_calendar;
    bool m_followsCLibrary;
    bool m_firstOccurrence;
};

// The host's zone setting as files show it, read without ICU: the target of /etc/localtime and
// the identity of the file it leads to. A change of zone changes one or the other.
std::string hostZoneFingerprint() {
    std::string text;
    char target[4096];
    if (const ssize_t length = ::readlink("/etc/localtime", target, sizeof target); length > 0)
        text.assign(target, static_cast<size_t>(length));
    struct stat status {};
    if (::stat("/etc/localtime", &status) == 0) {
        for (const auto number :
             {static_cast<long long>(status.st_dev), static_cast<long long>(status.st_ino),
              static_cast<long long>(status.st_size), static_cast<long long>(status.st_mtim.tv_sec),
              static_cast<long long>(status.st_mtim.tv_nsec)})
            text += " " + std::to_string(number);
    }
    return text;
}

// The key of a zone read from this process's TZ (null when unset).
std::string processZoneKey(const char* timeZone) {
    return timeZone ? "TZ=" + std::string(timeZone) : "host:" + hostZoneFingerprint();
}

std::optional<std::string> localeFromEnvironment(const Calendar::EnvironmentLookup& lookup) {
    for (const char* name : {"LC_ALL", "LC_TIME", "LANG"}) {
        const char* value = lookup(name);
        if (value != nullptr && *value != '\0')
            return localeFromVariable(value);
    }
    return std::nullopt;
}

} // namespace

// The zone of a calendar: known from the start, or read from this process's TZ (or the host's
// zone) on first need.
struct Calendar::LazyZone {
    explicit LazyZone(Zone known) : zone(std::move(known)) {}
    explicit LazyZone(const char* timeZone)
        : pending(true), timeZone(timeZone ? std::optional<std::string>(timeZone) : std::nullopt) {}

    const bool pending = false;
    const std::optional<std::string> timeZone;
    std::once_flag once;
    Zone zone;
};

Calendar::Calendar(std::string timeZoneIdentifier, std::optional<std::string> localeIdentifier)
    : m_zone(std::make_shared<LazyZone>(Zone{timeZoneIdentifier, false})),
      m_zoneKey("zone:" + timeZoneIdentifier),
      m_locale(localeIdentifier ? localeFromVariable(std::move(*localeIdentifier)) : std::nullopt) {}

Calendar::Calendar(std::shared_ptr<LazyZone> zone, std::string zoneKey, bool processZone,
                   std::optional<std::string> localeIdentifier)
    : m_zone(std::move(zone)), m_zoneKey(std::move(zoneKey)), m_processZone(processZone),
      m_locale(std::move(localeIdentifier)) {}

const Calendar::Zone& Calendar::zone() const {
    LazyZone& lazy = *m_zone;
    if (lazy.pending) {
        std::call_once(lazy.once, [&lazy] {
            const char* timeZone = lazy.timeZone ? lazy.timeZone->c_str() : nullptr;
            if (auto known = timeZoneFromVariable(timeZone)) {
                lazy.zone = Zone{std::move(*known), false};
            } else {
                ::tzset(); // the C library reads TZ again only when asked
                lazy.zone = Zone{timeZone ? timeZone : "localtime", true};
            }
        });
    }
    return lazy.zone;
}

bool operator==(const Calendar& a, const Calendar& b) {
    return a.timeZoneIdentifier() == b.timeZoneIdentifier() && a.followsCLibrary() == b.followsCLibrary() &&
           a.localeIdentifier() == b.localeIdentifier();
}

Calendar Calendar::of(const UserEnvironment& environment) {
    static std::mutex mutex;
    static std::optional<Calendar> kept;
    const char* timeZone = environment.variable("TZ");
    auto locale = localeFromEnvironment([&environment](const char* name) { return environment.variable(name); });
    std::string key = processZoneKey(timeZone);
    const std::lock_guard lock(mutex);
    if (kept && kept->m_zoneKey == key && kept->m_locale == locale)
        return *kept;
    if (kept)
        ::tzset(); // the zone changed: the C library's local time follows it too (it reads
                   // the zone by itself on first use)
    kept = Calendar(std::make_shared<LazyZone>(timeZone), std::move(key), true, std::move(locale));
    return *kept;
}

Calendar Calendar::fromEnvironment(const EnvironmentLookup& lookup) {
    auto locale = localeFromEnvironment(lookup);
    // Another TZ than this process's: the C library cannot follow it.
    return Calendar(timeZoneFromVariable(lookup("TZ")).value_or("UTC"), std::move(locale));
}

std::optional<int> Calendar::utcOffset(Date date) const {
    if (!std::isfinite(date.secondsSince2001))
        return std::nullopt;
    if (followsCLibrary()) {
        const auto offset = cLibraryOffset(date.unixSeconds());
        return offset ? std::optional<int>(static_cast<int>(*offset)) : std::nullopt;
    }
    const std::u16string zone = ICUText::utf16(timeZoneIdentifier());
    UErrorCode status = U_ZERO_ERROR;
    UCalendar* calendar =
        ucal_open(zone.data(), static_cast<int32_t>(zone.size()), "", UCAL_GREGORIAN, &status);
    if (U_FAILURE(status))
        return std::nullopt;
    ucal_setMillis(calendar, date.unixSeconds() * 1000.0, &status);
    const int32_t offset =
        ucal_get(calendar, UCAL_ZONE_OFFSET, &status) + ucal_get(calendar, UCAL_DST_OFFSET, &status);
    ucal_close(calendar);
    if (U_FAILURE(status))
        return std::nullopt;
    return offset / 1000;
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

std::optional<Date> Calendar::date(int year, int month, int day, int hour, int minute,
                                   RepeatedTime repeated) const {
    WallClock clock(*this, repeated == RepeatedTime::first ? UCAL_WALLTIME_FIRST : UCAL_WALLTIME_LAST);
    if (!clock.valid())
        return std::nullopt;
    return clock.instant({year, month - 1, day}, 0, hour, minute);
}

} // namespace oculant

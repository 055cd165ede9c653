#pragma once

#include "OculantPlatform/Foundation/Date.h"
#include "OculantPlatform/Foundation/UserEnvironment.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace oculant {

// The user's calendar: a time zone for wall-clock arithmetic and, optionally, a locale for
// the 12- or 24-hour question. A value; every operation builds its own ICU objects, so one
// calendar may be shared by any number of threads. A calendar read from the environment asks
// ICU which zone it names only when a question first needs it, so a program that never works
// with clock times never loads ICU.
//
// Wall-clock searches follow one policy for clock changes: a local time that a change skips
// resolves to the first existing instant after the gap, and a local time that a change
// repeats resolves to its first occurrence.
class Calendar {
public:
    // An IANA time zone identifier such as "America/New_York" (an unknown one behaves as
    // UTC) and a locale identifier such as "de_DE", or none. A locale is read as a locale
    // variable's value: "de_DE.UTF-8" is "de_DE", and "C", "POSIX", "C.UTF-8" and "" are none.
    explicit Calendar(std::string timeZoneIdentifier, std::optional<std::string> localeIdentifier = std::nullopt);

    // The calendar of this process, whose environment its `main` read into `environment`: the
    // time zone from TZ (else the host's zone), the locale from LC_ALL, LC_TIME or LANG, the
    // first one set. One calendar is kept for the process and replaced when those values or the
    // host's zone (/etc/localtime) change; safe to call from any thread.
    //
    // A TZ value ICU does not know, such as the rules "<+0530>-5:30", "UTC+3" (three hours
    // west of UTC) or "CET-1CEST,M3.5.0,M10.5.0/3", takes its offsets from the C library's
    // local time, so that clock times read and print as `date` shows them in the same shell.
    // The C library reads this process's own TZ, which `environment` must therefore hold.
    static Calendar of(const UserEnvironment& environment);

    // The calendar of another environment's variables, read through `lookup` (which returns
    // null for an unset one). The C library only knows this process's own TZ, so a TZ value ICU
    // does not know behaves as UTC here.
    using EnvironmentLookup = std::function<const char*(const char* name)>;
    static Calendar fromEnvironment(const EnvironmentLookup& lookup);

    // The IANA identifier; for a calendar that follows the C library, the TZ value itself
    // ("localtime" when TZ is unset).
    const std::string& timeZoneIdentifier() const { return zone().identifier; }
    const std::optional<std::string>& localeIdentifier() const { return m_locale; }
    // Whether the offsets come from the C library's local time rather than from ICU.
    bool followsCLibrary() const { return zone().followsCLibrary; }

    // Names the time-zone setting without asking ICU: calendars with equal keys have the same
    // zone (for as long as the host's zone file stays the same). A calendar read from this
    // process's TZ, or from the host's zone, is keyed by that setting; any other by its zone.
    const std::string& zoneKey() const { return m_zoneKey; }
    // Whether the calendar's zone is this process's own, the one the C library's local time
    // follows.
    bool isProcessZone() const { return m_processZone; }

    // Seconds east of UTC at `date`; nothing when the calendar cannot answer.
    std::optional<int> utcOffset(Date date) const;

    // The first instant strictly after `after` at which the calendar shows hour:minute:00;
    // nothing when the calendar cannot answer (an instant outside its range).
    std::optional<Date> nextDate(Date after, int hour, int minute) const;
    // The first instant of the calendar day that contains `date`.
    std::optional<Date> startOfDay(Date date) const;
    // `date` moved by whole calendar days, keeping its wall-clock time where it exists.
    std::optional<Date> addingDays(int days, Date date) const;
    // Whether both instants fall on the same calendar day.
    bool isDateInSameDay(Date a, Date b) const;

    // The wall-clock reading of an instant. Weekdays count 1 = Sunday ... 7 = Saturday.
    struct Components {
        int year = 0;  // extended (proleptic) year
        int month = 0; // 1...12
        int day = 0;   // 1...31
        int weekday = 0;
        int hour = 0;
        int minute = 0;
        int second = 0;
    };
    std::optional<Components> components(Date date) const;

    // Which occurrence a wall-clock time names when clocks go back and it shows twice.
    enum class RepeatedTime { first, last };
    // The instant showing hour:minute:00 on a calendar day (a day past the end of its month
    // rolls over into the next); a skipped time resolves to the first instant after the gap.
    std::optional<Date> date(int year, int month, int day, int hour, int minute, RepeatedTime repeated) const;

    friend bool operator==(const Calendar& a, const Calendar& b);

    struct Zone {
        std::string identifier;
        bool followsCLibrary = false;
    };

private:
    struct LazyZone;
    Calendar(std::shared_ptr<LazyZone> zone, std::string zoneKey, bool processZone,
             std::optional<std::string> localeIdentifier);
    const Zone& zone() const;

    std::shared_ptr<LazyZone> m_zone; // shared by copies: resolved once for all of them
    std::string m_zoneKey;
    bool m_processZone = false;
    std::optional<std::string> m_locale;
};

} // namespace oculant

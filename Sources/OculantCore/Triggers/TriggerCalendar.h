#pragma once

#include "OculantPlatform/Foundation/Date.h"

#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace oculant {

// The Gregorian calendar of one time zone, in which trigger rules read their weekly schedules.
// A small copyable value; the user's calendar is `current()`, tests name a zone.
class TriggerCalendar {
  public:
    // The calendar of the system's current time zone.
    static TriggerCalendar current();
    // The calendar of a named time zone ("America/New_York"); nothing for an unknown name.
    static std::optional<TriggerCalendar> inTimeZone(std::string_view identifier);

    std::string timeZoneIdentifier() const;

    // A wall-clock reading. Weekdays count 1 = Sunday ... 7 = Saturday.
    struct LocalTime {
        int year = 0;
        int month = 0; // 1...12
        int day = 0;   // 1...31
        int weekday = 0;
        int hour = 0;
        int minute = 0;
        int second = 0;
    };

    // The wall-clock reading of an instant; nothing when the calendar cannot tell.
    std::optional<LocalTime> localTime(Date date) const;

    // Which instant a wall-clock time names when clocks go back and it occurs twice.
    enum class RepeatedTime { first, last };

    // The instant of a wall-clock time on a day. A day past the end of its month rolls over into
    // the next month. A time skipped when clocks go forward names the first moment after the gap.
    std::optional<Date> date(int year, int month, int day, int hour, int minute, RepeatedTime repeated) const;

  private:
    struct Zone;
    explicit TriggerCalendar(std::shared_ptr<const Zone> zone) : m_zone(std::move(zone)) {}
    std::shared_ptr<const Zone> m_zone;
};

} // namespace oculant

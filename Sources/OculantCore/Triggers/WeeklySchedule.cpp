/*
 * Decides whether an instant lies in a weekly window, and finds the next instant at which the
 * window opens or closes. Both queries read the instant as local year, month, day, weekday, hour
 * and minute through Calendar, which supplies the zone and its clock changes. nextBoundary lists
 * each listed day's opening and closing as (weekday, minute) points. It walks nearby local days
 * with the civil-date helpers, which count days without any clock, and turns each matching point
 * back into an instant with calendar.date. An invalid schedule contains no instant and has no
 * boundary.
 */
#include "OculantCore/Triggers/WeeklySchedule.h"

#include "OculantPlatform/Foundation/JSONValue.h"

#include <algorithm>
#include <utility>
#include <vector>

namespace oculant {

namespace {

constexpr std::int64_t minutesPerDay = 1440;

// Weekdays wrap: 7 (Saturday) is followed by 1 (Sunday), and previousWeekday maps 1 back to 7.
constexpr std::int64_t nextWeekday(std::int64_t weekday) {
    return weekday == 7 ? 1 : weekday + 1;
}
constexpr std::int64_t previousWeekday(std::int64_t weekday) {
    return weekday == 1 ? 7 : weekday - 1;
}

// Days since 1970-01-01 of a proleptic Gregorian date, and back.
std::int64_t daysFromCivil(std::int64_t y, std::int64_t m, std::int64_t d) {
    // January and February count as the previous year so that the leap day ends the counted year;
    // e.g. 1970-01-01 gives year 1969, day 306 counted from March, and the result 0.
    y -= m <= 2;
    // Subtracting 399 makes the division round down for negative years.
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const std::int64_t yoe = y - era * 400;
    const std::int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

struct CivilDay {
    int year;
    int month;
    int day;
    std::int64_t weekday; // 1 = Sunday
};

CivilDay civilFromDays(std::int64_t z) {
    const std::int64_t days = z;
    z += 719468;
    const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const std::int64_t doe = z - era * 146097;
    const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const std::int64_t mp = (5 * doy + 2) / 153;
    const std::int64_t d = doy - (153 * mp + 2) / 5 + 1;
    const std::int64_t m = mp + (mp < 10 ? 3 : -9);
    const std::int64_t y = yoe + era * 400 + (m <= 2);
    // 1970-01-01 was a Thursday (weekday 5).
    const std::int64_t weekday = ((days % 7) + 7 + 4) % 7 + 1;
    return {static_cast<int>(y), static_cast<int>(m), static_cast<int>(d), weekday};
}

} // namespace

bool WeeklySchedule::isValid() const {
    if (weekdays.empty())
        return false;
    for (auto weekday : weekdays)
        if (weekday < 1 || weekday > 7)
            return false;
    return startMinute >= 0 && startMinute < minutesPerDay && endMinute >= 0 && endMinute < minutesPerDay;
}

bool WeeklySchedule::contains(Date date, const Calendar& calendar) const {
    if (!isValid())
        return false;
    const auto local = calendar.components(date);
    if (!local)
        return false;
    const std::int64_t weekday = local->weekday;
    // Minute of day, e.g. 13:05 is 785, compared below against the half-open window.
    const std::int64_t minute = std::int64_t{local->hour} * 60 + local->minute;
    const bool listed = weekdays.count(weekday) > 0;
    if (startMinute == endMinute)
        return listed;
    if (startMinute < endMinute)
        return listed && startMinute <= minute && minute < endMinute;
    // An end before the start runs overnight. With 22:00 to 06:00 (1320, 360), a listed day is
    // inside from 22:00 on. The next morning before 06:00 is inside too, even when that next day
    // is not listed.
    if (listed && minute >= startMinute)
        return true;
    return weekdays.count(previousWeekday(weekday)) > 0 && minute < endMinute;
}

std::optional<Date> WeeklySchedule::nextBoundary(Date after, const Calendar& calendar) const {
    if (!isValid())
        return std::nullopt;
    const auto local = calendar.components(after);
    if (!local)
        return std::nullopt;

    // Boundary points as (weekday, minute of day).
    std::vector<std::pair<std::int64_t, std::int64_t>> points;
    for (auto weekday : weekdays) {
        // A whole-day window opens at the midnight that starts the listed day and closes at the
        // midnight that starts the next one.
        if (startMinute == endMinute) {
            points.emplace_back(weekday, 0);
            points.emplace_back(nextWeekday(weekday), 0);
        } else {
            points.emplace_back(weekday, startMinute);
            // An overnight window closes on the following weekday, e.g. Saturday 22:00 to 06:00
            // closes on Sunday (1) at 06:00.
            points.emplace_back(endMinute > startMinute ? weekday : nextWeekday(weekday), endMinute);
        }
    }

    // Every point recurs weekly, so the local days from the day before `after` to eight days on
    // hold its next occurrence, whatever the clock changes around it. A wall time skipped by a
    // clock change names the first moment after the gap; one that occurs twice gives both.
    const std::int64_t today = daysFromCivil(local->year, local->month, local->day);
    std::optional<Date> earliest;
    for (std::int64_t offset = -1; offset <= 8; ++offset) {
        const CivilDay day = civilFromDays(today + offset);
        for (const auto& [weekday, minute] : points) {
            if (weekday != day.weekday)
                continue;
            for (auto repeated :
                 {Calendar::RepeatedTime::first, Calendar::RepeatedTime::last}) {
                const auto candidate =
                    calendar.date(day.year, day.month, day.day, static_cast<int>(minute / 60),
                                  static_cast<int>(minute % 60), repeated);
                // Only instants strictly after `after` count, and the smallest of all candidates
                // wins, so the points need no sorting.
                if (candidate && *candidate > after && (!earliest || *candidate < *earliest))
                    earliest = candidate;
            }
        }
    }
    return earliest;
}

JSON WeeklySchedule::toJSON() const {
    JSON days = JSON::array();
    for (auto weekday : weekdays)
        days.push_back(weekday);
    JSON object = JSON::object();
    object["weekdays"] = std::move(days);
    object["startMinute"] = startMinute;
    object["endMinute"] = endMinute;
    return object;
}

WeeklySchedule WeeklySchedule::fromJSON(const JSON& value) {
    json::requireObject(value, "weekly schedule");
    WeeklySchedule schedule;
    const JSON& days = json::requireKey(value, "weekdays");
    if (!days.is_array())
        throw JSONDecodeError("Expected an array for weekdays.");
    // Duplicate weekdays collapse in the set; values outside 1...7 are kept and refused later by
    // isValid.
    for (const auto& day : days)
        schedule.weekdays.insert(json::integer(day, "weekdays"));
    schedule.startMinute = json::integer(json::requireKey(value, "startMinute"), "startMinute");
    schedule.endMinute = json::integer(json::requireKey(value, "endMinute"), "endMinute");
    return schedule;
}

} // namespace oculant

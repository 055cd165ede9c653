/*
 * Converts between grid cells and weekly schedules. `block` turns a dragged rectangle into a
 * schedule, `contains` tests a cell against a schedule for highlighting, and the geometry
 * functions map pointer positions and arrow keys to cells and build the focus and hour-label
 * texts. `withMinute` and `withWeekday` return edited copies for the precise time fields and the
 * day toggles. Schedules hold minutes since midnight; equal start and end mean the whole day, and
 * a start after the end means an overnight window.
 */
#include "OculantModel/Triggers/ScheduleGridSelection.h"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

namespace oculant {

namespace ScheduleGridSelection {

WeeklySchedule block(const ScheduleGridCell& from, const ScheduleGridCell& to) {
    WeeklySchedule schedule;
    for (auto day = std::min(from.day, to.day); day <= std::max(from.day, to.day); ++day)
        schedule.weekdays.insert(day);
    schedule.startMinute = std::min(from.hour, to.hour) * 60;
    // Hours 9 and 17 give 540 to 1080 (18:00). Hours 0 and 23 give 0 to 0, a whole day. Hours 5
    // and 23 give 300 to 0, an overnight window covering 05:00 to midnight with nothing on the
    // next day.
    schedule.endMinute = ((std::max(from.hour, to.hour) + 1) % 24) * 60;
    return schedule;
}

bool contains(const ScheduleGridCell& cell, const WeeklySchedule& schedule) {
    // The cell covers minutes first up to first + 60, exclusive.
    const auto first = cell.hour * 60;
    const auto start = schedule.startMinute;
    const auto end = schedule.endMinute;
    const bool listed = schedule.weekdays.contains(cell.day);
    if (start == end)
        return listed;
    if (start < end)
        return listed && first < end && start < first + 60;
    // Overnight window, evening part: from start to midnight on the listed day itself.
    if (listed && start < first + 60)
        return true;
    // The part after midnight belongs to the previous day, with Sunday (1) wrapping to Saturday
    // (7). Example: Friday 22:00–02:00 and cell Saturday hour 1: 60 < 120 and Friday is listed, so
    // selected.
    const auto previousDay = cell.day == 1 ? 7 : cell.day - 1;
    return first < end && schedule.weekdays.contains(previousDay);
}

} // namespace ScheduleGridSelection

namespace ScheduleGridGeometry {

namespace {
std::int64_t clampedIndex(double value, std::int64_t last) {
    // NaN fails every comparison, so NaN lands here along with zero and negatives.
    if (!(value > 0)) // negative or not a number
        return 0;
    // Values at or past `last`, infinity included, clamp to it; the rest truncate toward zero.
    return value >= static_cast<double>(last) ? last : static_cast<std::int64_t>(std::trunc(value));
}
} // namespace

ScheduleGridCell hit(double x, double y, double width, double rowHeight) {
    // Column width and row height are floored at 1 so a zero-sized grid never divides by zero.
    // Example: width 700 and x 250 give column 100, index 2, day 3.
    const double column = std::max(width / 7, 1.0);
    return ScheduleGridCell{clampedIndex(x / column, 6) + 1, clampedIndex(y / std::max(rowHeight, 1.0), 23)};
}

ScheduleGridCell moved(const ScheduleGridCell& cell, Move move) {
    auto result = cell;
    switch (move) {
    // Moves stop at the edges and never wrap to the other end.
    case Move::up: result.hour = std::max<std::int64_t>(cell.hour - 1, 0); break;
    case Move::down: result.hour = std::min<std::int64_t>(cell.hour + 1, 23); break;
    case Move::left: result.day = std::max<std::int64_t>(cell.day - 1, 1); break;
    case Move::right: result.day = std::min<std::int64_t>(cell.day + 1, 7); break;
    }
    return result;
}

std::string focusDescription(const ScheduleGridCell& cell, const WeeklySchedule& schedule,
                             const WeekdaySymbols::Names& fullNames) {
    // The day is clamped only to index the names; the hour and the `contains` test use the cell as
    // given.
    const auto day = std::clamp<std::int64_t>(cell.day, 1, 7);
    return fmt::format("{}, {:02d}:00, {}", fullNames[static_cast<std::size_t>(day - 1)], cell.hour,
                       ScheduleGridSelection::contains(cell, schedule) ? "selected" : "not selected");
}

std::string hourLabel(int hour) {
    // Labels rows 0, 3, 6 ... 21.
    return hour % 3 == 0 ? fmt::format("{:02d}", hour) : std::string();
}

} // namespace ScheduleGridGeometry

WeeklySchedule withMinute(const WeeklySchedule& schedule, bool start, int hour, int minute) {
    auto result = schedule;
    (start ? result.startMinute : result.endMinute) = hour * 60 + minute;
    return result;
}

WeeklySchedule withWeekday(const WeeklySchedule& schedule, std::int64_t day, bool on) {
    auto result = schedule;
    // Set semantics: inserting a present day or erasing an absent one changes nothing.
    if (on)
        result.weekdays.insert(day);
    else
        result.weekdays.erase(day);
    return result;
}

} // namespace oculant

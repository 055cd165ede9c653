#pragma once

#include "OculantCore/Triggers/WeeklySchedule.h"
#include "OculantModel/Triggers/WeekdaySymbols.h"

#include <cstdint>
#include <functional>
#include <string>

namespace oculant {

// One hour of one weekday in the weekly schedule grid: minutes hour×60 up to hour×60+60.
// Weekdays count 1 = Sunday ... 7 = Saturday.
struct ScheduleGridCell {
    std::int64_t day = 2;
    std::int64_t hour = 9;
    friend bool operator==(const ScheduleGridCell&, const ScheduleGridCell&) = default;
};

// How the grid turns cells into schedules and back.
namespace ScheduleGridSelection {

// The rectangle of days by hours between two cells, in either order, as a schedule. A block
// reaching the 23:00 row ends at minute 0: the whole day from a start of 0, else overnight.
WeeklySchedule block(const ScheduleGridCell& from, const ScheduleGridCell& to);

// Whether any minute of the cell's hour lies in the schedule, overnight windows counting on
// the day after a listed day.
bool contains(const ScheduleGridCell& cell, const WeeklySchedule& schedule);

} // namespace ScheduleGridSelection

// The grid's arithmetic and its keyboard behaviour, apart from drawing.
namespace ScheduleGridGeometry {

// The cell under a point of the grid area of `width`, clamped into the grid.
ScheduleGridCell hit(double x, double y, double width, double rowHeight);

enum class Move { up, down, left, right };
// The focus cell moved one step, stopping at the grid's edges.
ScheduleGridCell moved(const ScheduleGridCell& cell, Move move);

// "<weekday>, HH:00, selected" or "... not selected", with the given full weekday names.
std::string focusDescription(const ScheduleGridCell& cell, const WeeklySchedule& schedule,
                             const WeekdaySymbols::Names& fullNames);

// The hour label of a row: two digits every third hour, else empty.
std::string hourLabel(int hour);

} // namespace ScheduleGridGeometry

// The same schedule with a new start (or end) minute from a picked clock time.
WeeklySchedule withMinute(const WeeklySchedule& schedule, bool start, int hour, int minute);
// The same schedule with one weekday put in or taken out.
WeeklySchedule withWeekday(const WeeklySchedule& schedule, std::int64_t day, bool on);

// The texts of the schedule editor.
struct ScheduleEditorText {
    static constexpr std::string_view gridLabel = "Weekly schedule grid";
    static constexpr std::string_view gridHint =
        "Use arrow keys to move and Space to select an hour. Precise times are below.";
    static constexpr std::string_view selectAction = "Select focused hour";
    static constexpr std::string_view previousDayAction = "Previous day";
    static constexpr std::string_view nextDayAction = "Next day";
    static constexpr std::string_view previousHourAction = "Previous hour";
    static constexpr std::string_view nextHourAction = "Next hour";
    static constexpr std::string_view clear = "Clear schedule";
    static constexpr std::string_view gridNote =
        "Drag a block to replace the days and hours. Use the fields below for precise or overnight times.";
    static constexpr std::string_view from = "From";
    static constexpr std::string_view until = "Until";
    static constexpr std::string_view timesNote =
        "Overnight windows finish the following day. Equal times mean the whole selected day.";
};

} // namespace oculant

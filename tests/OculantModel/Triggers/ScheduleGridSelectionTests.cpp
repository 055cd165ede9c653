/*
 * Checks how the weekly grid maps to schedules. A dragged block of cells becomes a day set with a
 * start and end minute, and a cell is tested against a schedule's window. Points are hit-tested
 * into cells, arrow moves are clamped, and focus text, hour labels and the weekday and minute
 * editors are built. Days run 1 to 7 with 1 as Sunday, and hours 0 to 23 down each column.
 */
#include "OculantModel/Triggers/ScheduleGridSelection.h"
#include "support/FreshSimulatedMac.h"

#include <gtest/gtest.h>

using namespace oculant;
using namespace oculant::test;

namespace {
using Cell = ScheduleGridCell;
using Days = std::set<std::int64_t>;
} // namespace

// Minutes are hour × 60, and the end is the hour after the last row, so rows 8 to 22 give 480 to
// 1380. Past row 23 the end wraps to 0, and a start equal to the end means the whole day.
TEST(ScheduleGridSelection, BlockSpansTheCellsInEitherOrder) {
    FreshSimulatedMac mac;
    const struct {
        Cell from, to;
        WeeklySchedule expected;
    } cases[] = {
        {{3, 9}, {3, 9}, {Days{3}, 540, 600}},           // a click
        {{7, 23}, {7, 23}, {Days{7}, 1380, 0}},          // the last row: overnight to midnight
        {{6, 22}, {4, 8}, {Days{4, 5, 6}, 480, 1380}},   // dragged up and left
        {{1, 0}, {1, 23}, {Days{1}, 0, 0}},              // every row: the whole day
        {{2, 20}, {7, 23}, {Days{2, 3, 4, 5, 6, 7}, 1200, 0}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ScheduleGridSelection::block(c.from, c.to), c.expected) << c.from.day << " " << c.from.hour;
        EXPECT_EQ(ScheduleGridSelection::block(c.to, c.from), c.expected);
    }
}

// A cell counts when its hour overlaps the window on the start day or, for a window past midnight,
// on the following day, wrapping from Saturday (7) to Sunday (1). The start day's own early hours
// are not covered, as {2, 0} shows. For 09:30 to 10:15, hours 9 and 10 touch the window but 8 and
// 11 do not.
TEST(ScheduleGridSelection, ContainsEveryHourThatTouchesTheWindow) {
    FreshSimulatedMac mac;
    const WeeklySchedule overnight{Days{2}, 1320, 120};   // Monday 22:00 to Tuesday 02:00
    const WeeklySchedule weekend{Days{7}, 1380, 60};      // Saturday 23:00 to Sunday 01:00
    const WeeklySchedule uneven{Days{4}, 570, 615};       // Wednesday 09:30 to 10:15
    const WeeklySchedule wholeDay{Days{1, 5}, 300, 300};
    const WeeklySchedule none{Days{}, 0, 0};
    const struct {
        const WeeklySchedule& schedule;
        Cell cell;
        bool expected;
    } cases[] = {
        {overnight, {2, 21}, false}, {overnight, {2, 22}, true}, {overnight, {2, 23}, true},
        {overnight, {3, 0}, true},   {overnight, {3, 1}, true},  {overnight, {3, 2}, false},
        {overnight, {2, 0}, false},  {overnight, {3, 22}, false},
        {weekend, {7, 23}, true},    {weekend, {1, 0}, true},    {weekend, {1, 1}, false},
        {weekend, {7, 0}, false},
        {uneven, {4, 8}, false},     {uneven, {4, 9}, true},     {uneven, {4, 10}, true},
        {uneven, {4, 11}, false},    {uneven, {5, 9}, false},
        {wholeDay, {1, 0}, true},    {wholeDay, {5, 23}, true},  {wholeDay, {2, 5}, false},
        {none, {2, 9}, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ScheduleGridSelection::contains(c.cell, c.schedule), c.expected)
            << c.cell.day << " " << c.cell.hour << " in " << c.schedule.startMinute << "-" << c.schedule.endMinute;
}

// With width 700, each of the 7 columns is 100 wide and each row 14 high, so (350, 133) gives
// column 3 (day 4) and row 9. Points outside are clamped to the first or last cell.
TEST(ScheduleGridGeometry, HitClampsIntoTheGridAndMovesStopAtItsEdges) {
    FreshSimulatedMac mac;
    const struct {
        double x, y, width;
        Cell expected;
    } hits[] = {
        {0, 0, 700, {1, 0}},        {99.9, 13.9, 700, {1, 0}},  {100, 14, 700, {2, 1}},
        {699, 335, 700, {7, 23}},   {-40, -3, 700, {1, 0}},     {900, 1000, 700, {7, 23}},
        {350, 14 * 9 + 7, 700, {4, 9}}, {3, 14, 0, {4, 1}},     // a zero-wide area: columns of 1
    };
    for (const auto& h : hits) {
        const auto cell = ScheduleGridGeometry::hit(h.x, h.y, h.width, 14);
        EXPECT_EQ(cell, h.expected) << h.x << "," << h.y << " -> " << cell.day << " " << cell.hour;
    }

    using M = ScheduleGridGeometry::Move;
    // Moves stop at the edges instead of wrapping; right steps the day and down steps the hour.
    EXPECT_EQ(ScheduleGridGeometry::moved({1, 0}, M::left), (Cell{1, 0}));
    EXPECT_EQ(ScheduleGridGeometry::moved({1, 0}, M::up), (Cell{1, 0}));
    EXPECT_EQ(ScheduleGridGeometry::moved({7, 23}, M::right), (Cell{7, 23}));
    EXPECT_EQ(ScheduleGridGeometry::moved({7, 23}, M::down), (Cell{7, 23}));
    EXPECT_EQ(ScheduleGridGeometry::moved({2, 9}, M::right), (Cell{3, 9}));
    EXPECT_EQ(ScheduleGridGeometry::moved({2, 9}, M::down), (Cell{2, 10}));
}

TEST(ScheduleGridGeometry, FocusDescriptionAndLabels) {
    FreshSimulatedMac mac;
    const auto names = WeekdaySymbols::fullNames(std::string("en_US"));
    const WeeklySchedule schedule{Days{2}, 540, 600};
    // The day name is taken from names at day − 1, and the hour is padded to two digits.
    EXPECT_EQ(ScheduleGridGeometry::focusDescription({2, 9}, schedule, names), "Monday, 09:00, selected");
    EXPECT_EQ(ScheduleGridGeometry::focusDescription({2, 10}, schedule, names), "Monday, 10:00, not selected");
    EXPECT_EQ(ScheduleGridGeometry::focusDescription({1, 0}, schedule, names), "Sunday, 00:00, not selected");
    EXPECT_EQ(ScheduleGridGeometry::hourLabel(0), "00");
    EXPECT_EQ(ScheduleGridGeometry::hourLabel(21), "21");
    // Hour 22 gets no label, so not every row is labelled.
    EXPECT_EQ(ScheduleGridGeometry::hourLabel(22), "");

    // "Clear schedule" keeps the times; a weekday turned back on gets the old window.
    const WeeklySchedule cleared{Days{}, 540, 600};
    EXPECT_EQ(withWeekday(cleared, 4, true), (WeeklySchedule{Days{4}, 540, 600}));
    EXPECT_EQ(withWeekday(schedule, 2, false), cleared);
    // Equal picked times make the whole day.
    EXPECT_EQ(withMinute(schedule, false, 9, 0), (WeeklySchedule{Days{2}, 540, 540}));
    // True sets the start and false sets the end, each to hour × 60 + minute, so 23:59 gives 1439.
    EXPECT_EQ(withMinute(schedule, true, 23, 59), (WeeklySchedule{Days{2}, 1439, 600}));
}

/*
 * Tests weekly schedule windows against a New York calendar: validity, whether an instant is
 * inside, the next open or close after an instant, the JSON form, and the calendar's reading of
 * wall-clock time. Weekdays run from 1 for Sunday to 7 for Saturday, and times are minutes after
 * local midnight. A start after the end runs overnight into the next day, and a start equal to the
 * end covers the whole day. The 2026 clock changes in New York check skipped and repeated hours.
 */
#include "OculantCore/Triggers/WeeklySchedule.h"

#include "OculantPlatform/Foundation/JSONValue.h"
#include "TriggerTestSupport.h"

using namespace oculant;
using oculant::test::at;

namespace {

// Aggregate helper so case tables can give weekdays, start and end minutes in one call.
WeeklySchedule schedule(std::set<std::int64_t> weekdays, std::int64_t start, std::int64_t end) {
    return WeeklySchedule{std::move(weekdays), start, end};
}

} // namespace

TEST(WeeklySchedule, InvalidSchedulesContainNothingAndHaveNoBoundary) {
    const auto calendar = test::newYork();
    // Each row breaks one rule: no weekdays, weekday 0 or 8, start 1440, or a negative end or
    // start; an invalid schedule must contain nothing and offer no boundary.
    const WeeklySchedule cases[] = {
        schedule({}, 540, 1020),   schedule({0, 2}, 540, 1020), schedule({8}, 540, 1020),
        schedule({2}, 1440, 1020), schedule({2}, 540, -1),      schedule({2}, -1, 540),
    };
    for (const auto& s : cases) {
        EXPECT_FALSE(s.isValid());
        EXPECT_FALSE(s.contains(at("2026-06-01T10:00:00-04:00"), calendar));
        EXPECT_FALSE(s.nextBoundary(at("2026-06-01T10:00:00-04:00"), calendar).has_value());
    }
    // The extremes 1, 7, 0 and 1439 are all in range.
    EXPECT_TRUE(schedule({1, 7}, 0, 1439).isValid());
}

TEST(WeeklySchedule, ContainsReadsTheWindowInTheCalendar) {
    const auto calendar = test::newYork();
    // 2026-06-01 is a Monday; New York is on daylight time (-04:00).
    struct Case {
        WeeklySchedule schedule;
        const char* time;
        bool inside;
    };
    // Windows include their start minute and exclude their end; an overnight window covers the
    // listed day's evening and the following morning, so Friday {6} at 05:00 is outside while
    // Saturday at 05:00 is inside.
    const Case cases[] = {
        {schedule({2}, 540, 1020), "2026-06-01T08:59:00-04:00", false},
        {schedule({2}, 540, 1020), "2026-06-01T09:00:00-04:00", true},
        {schedule({2}, 540, 1020), "2026-06-01T16:59:59-04:00", true},
        {schedule({2}, 540, 1020), "2026-06-01T17:00:00-04:00", false},
        {schedule({2}, 540, 1020), "2026-06-02T10:00:00-04:00", false}, // Tuesday
        // Friday 22:00 to 06:00 runs into Saturday morning, not Friday morning.
        {schedule({6}, 1320, 360), "2026-06-05T23:00:00-04:00", true},
        {schedule({6}, 1320, 360), "2026-06-06T05:59:00-04:00", true},
        {schedule({6}, 1320, 360), "2026-06-06T06:00:00-04:00", false},
        {schedule({6}, 1320, 360), "2026-06-05T05:00:00-04:00", false},
        {schedule({6}, 1320, 360), "2026-06-05T21:59:00-04:00", false},
        // Saturday's overnight part falls on Sunday.
        {schedule({7}, 1320, 360), "2026-06-07T05:00:00-04:00", true},
        {schedule({7}, 1320, 360), "2026-06-06T05:00:00-04:00", false},
        // Start equal to end covers the whole day.
        {schedule({1}, 600, 600), "2026-06-07T00:00:00-04:00", true},
        {schedule({1}, 600, 600), "2026-06-07T23:59:59-04:00", true},
        {schedule({1}, 600, 600), "2026-06-08T00:00:00-04:00", false},
        // The weekday is the calendar's: Monday 23:30 in New York is already Tuesday in UTC.
        {schedule({2}, 1380, 1439), "2026-06-01T23:30:00-04:00", true},
        // The hour after clocks go forward on 2026-03-08 (a Sunday) reads as 03:xx.
        {schedule({1}, 120, 240), "2026-03-08T03:30:00-04:00", true},
        {schedule({1}, 120, 180), "2026-03-08T03:00:00-04:00", false},
        // Both passes through 01:30 on 2026-11-01 are inside a 01:00 to 02:00 window.
        {schedule({1}, 60, 120), "2026-11-01T01:30:00-04:00", true},
        {schedule({1}, 60, 120), "2026-11-01T01:30:00-05:00", true},
        {schedule({1}, 60, 120), "2026-11-01T02:00:00-05:00", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.schedule.contains(at(c.time), calendar), c.inside) << c.time;
}

TEST(WeeklySchedule, NextBoundary) {
    const auto calendar = test::newYork();
    struct Case {
        WeeklySchedule schedule;
        const char* after;
        const char* expected;
    };
    // Each boundary is the next opening or closing strictly after the given instant; asked at
    // 17:00 Monday, the close itself, it skips to the next Monday's 09:00, a week later.
    const Case cases[] = {
        {schedule({2}, 540, 1020), "2026-06-01T08:00:00-04:00", "2026-06-01T09:00:00-04:00"},
        {schedule({2}, 540, 1020), "2026-06-01T09:00:00-04:00", "2026-06-01T17:00:00-04:00"},
        {schedule({2}, 540, 1020), "2026-06-01T17:00:00-04:00", "2026-06-08T09:00:00-04:00"},
        // Across midnight.
        {schedule({6}, 1320, 360), "2026-06-05T12:00:00-04:00", "2026-06-05T22:00:00-04:00"},
        {schedule({6}, 1320, 360), "2026-06-05T22:00:00-04:00", "2026-06-06T06:00:00-04:00"},
        {schedule({7}, 1320, 360), "2026-06-06T23:00:00-04:00", "2026-06-07T06:00:00-04:00"},
        // Whole days report the midnights that begin and end them, also between listed days.
        {schedule({1}, 600, 600), "2026-06-07T10:00:00-04:00", "2026-06-08T00:00:00-04:00"},
        {schedule({1, 2}, 600, 600), "2026-06-07T10:00:00-04:00", "2026-06-08T00:00:00-04:00"},
        {schedule({1, 2}, 600, 600), "2026-06-08T00:00:00-04:00", "2026-06-09T00:00:00-04:00"},
        // Clocks go forward at 02:00 on Sunday 2026-03-08: a start at 02:30 opens at 03:00 EDT.
        {schedule({1}, 150, 600), "2026-03-08T00:00:00-05:00", "2026-03-08T03:00:00-04:00"},
        {schedule({1}, 150, 600), "2026-03-08T03:00:00-04:00", "2026-03-08T10:00:00-04:00"},
        // An overnight window closing after the change closes by the new clock.
        {schedule({7}, 1320, 360), "2026-03-07T23:00:00-05:00", "2026-03-08T06:00:00-04:00"},
        // Clocks go back at 02:00 on Sunday 2026-11-01: 01:30 comes twice; both are boundaries.
        {schedule({1}, 90, 600), "2026-11-01T00:00:00-04:00", "2026-11-01T01:30:00-04:00"},
        {schedule({1}, 90, 600), "2026-11-01T01:30:00-04:00", "2026-11-01T01:30:00-05:00"},
        {schedule({1}, 90, 600), "2026-11-01T01:45:00-04:00", "2026-11-01T01:30:00-05:00"},
        {schedule({1}, 90, 600), "2026-11-01T01:30:00-05:00", "2026-11-01T10:00:00-05:00"},
        {schedule({7}, 1320, 360), "2026-10-31T23:00:00-04:00", "2026-11-01T06:00:00-05:00"},
    };
    for (const auto& c : cases) {
        const auto next = c.schedule.nextBoundary(at(c.after), calendar);
        ASSERT_TRUE(next.has_value()) << c.after;
        // Compared as ISO 8601 text so a failure prints readable instants.
        EXPECT_EQ(next->iso8601(), at(c.expected).iso8601()) << "after " << c.after;
    }
}

TEST(WeeklySchedule, BoundaryIsStrictlyAfterAFractionalInstant) {
    const auto calendar = test::newYork();
    const auto s = schedule({2}, 540, 1020);
    // justBefore is 08:59:59.75, so the next boundary is the 09:00 opening; 0.5 s later, at
    // 09:00:00.25, the opening has passed and the 17:00 close comes next.
    const Date justBefore = at("2026-06-01T09:00:00-04:00").adding(-0.25);
    EXPECT_EQ(s.nextBoundary(justBefore, calendar), at("2026-06-01T09:00:00-04:00"));
    EXPECT_EQ(s.nextBoundary(justBefore.adding(0.5), calendar), at("2026-06-01T17:00:00-04:00"));
}

TEST(WeeklySchedule, JSONForm) {
    const auto s = schedule({6, 2}, 1320, 360);
    // Weekdays come out sorted because they are held in a set, and decoding keeps out-of-range
    // values such as weekday 9 or start -3 unchanged, leaving range checks to isValid.
    EXPECT_EQ(writeJSON(s.toJSON()), R"({"weekdays":[2,6],"startMinute":1320,"endMinute":360})");
    EXPECT_EQ(WeeklySchedule::fromJSON(parseJSON(R"({"endMinute":5000,"weekdays":[9,0],"startMinute":-3})")),
              schedule({0, 9}, -3, 5000));
    // A missing endMinute, a weekdays value that is not an array, and a fractional weekday each
    // fail to decode.
    for (const char* bad :
         {R"({"weekdays":[2],"startMinute":1})", R"({"weekdays":2,"startMinute":1,"endMinute":2})",
          R"({"weekdays":[1.5],"startMinute":1,"endMinute":2})"})
        EXPECT_THROW(WeeklySchedule::fromJSON(parseJSON(bad)), JSONDecodeError) << bad;
}

TEST(CalendarComponents, ReadWallClockAcrossClockChanges) {
    const auto calendar = test::newYork();
    // 03:00 EDT is four hours behind UTC, so it reads as 07:00Z.
    EXPECT_EQ(at("2026-03-08T03:00:00-04:00").iso8601(), "2026-03-08T07:00:00Z");
    // 06:30Z on 2026-11-01 falls after clocks went back, so it reads as Sunday, weekday 1, at
    // 01:30 standard time.
    const auto local = calendar.components(at("2026-11-01T06:30:00Z"));
    ASSERT_TRUE(local.has_value());
    EXPECT_EQ(local->weekday, 1);
    EXPECT_EQ(local->hour, 1); // the second 01:30, on standard time
    EXPECT_EQ(local->minute, 30);
    using R = Calendar::RepeatedTime;
    // first and last pick the earlier and later pass of a repeated time, four and five hours
    // behind UTC; with first, the skipped 02:30 of 2026-03-08 lands on 03:00 EDT, and 2026-02-29,
    // absent from that year, rolls over to 1 March at noon EST.
    EXPECT_EQ(calendar.date(2026, 11, 1, 1, 30, R::first), at("2026-11-01T05:30:00Z"));
    EXPECT_EQ(calendar.date(2026, 11, 1, 1, 30, R::last), at("2026-11-01T06:30:00Z"));
    EXPECT_EQ(calendar.date(2026, 3, 8, 2, 30, R::first), at("2026-03-08T07:00:00Z"));
    EXPECT_EQ(calendar.date(2026, 2, 29, 12, 0, R::first), at("2026-03-01T17:00:00Z"));
}

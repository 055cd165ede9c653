/*
 * Tests the countdown text functions at a fixed noon with an English UTC calendar, so results do
 * not depend on the machine. remaining() shows the time left until an end Date in compact, clock
 * or end-time form, shaped by a seconds mode, an hour cycle, a locale and a Calendar. locale()
 * appends an hour-cycle keyword to a locale identifier. countdownChangesAt gives the next instant
 * at which that text would read differently, or nothing. The walk test uses it to step the clock
 * from change to change, and to check each announced change against remaining().
 */
#include "OculantCore/Time/Calendar.h"
#include "OculantModel/Design/CountdownFormat.h"
#include "OculantModel/Features/StatusPresentation.h"
#include "support/Dates.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

using namespace oculant;
using oculant::test::utcEnglish;

namespace {

// 2026-03-08 12:00:00 UTC, a Sunday.
const Date noon = Date::fromUnix(1772971200);

// Fixes now at noon, the system hour cycle, en_US and the UTC calendar. left may be negative,
// fractional or non-finite.
std::string countdownText(CountdownFormat format, CountdownSeconds seconds, double left) {
    return remaining(format, noon.adding(left), noon, seconds, CountdownHourCycle::system, "en_US",
                     utcEnglish);
}

} // namespace

TEST(CountdownFormat, DurationForms) {
    struct Case {
        double left;
        const char* compactShow;
        const char* compactHide;
        const char* clockShow;
        const char* clockHide;
    };
    constexpr double nan = std::numeric_limits<double>::quiet_NaN();
    constexpr double infinity = std::numeric_limits<double>::infinity();
    // In the infinity row, 277777777777777 h plus 46 m 40 s works out to 10^18 seconds, so the
    // value is clamped there. Hiding seconds rounds that row up to 47 m.
    const Case cases[] = {
        {5400, "1h 30m 0s", "1h 30m", "1:30:00", "1:30"},
        {59.2, "1m 0s", "1m", "1:00", "0:01"},
        {0.4, "1s", "1m", "0:01", "0:01"},
        {3540, "59m 0s", "59m", "59:00", "0:59"},
        {3541, "59m 1s", "1h 0m", "59:01", "1:00"},
        {3599, "59m 59s", "1h 0m", "59:59", "1:00"},
        {3600, "1h 0m 0s", "1h 0m", "1:00:00", "1:00"},
        {90000, "25h 0m 0s", "25h 0m", "25:00:00", "25:00"},
        {-30, "0s", "0m", "0:00", "0:00"},
        {0, "0s", "0m", "0:00", "0:00"},
        // Not a number counts as past; the far future is clamped before any integer arithmetic.
        {nan, "0s", "0m", "0:00", "0:00"},
        {-infinity, "0s", "0m", "0:00", "0:00"},
        {infinity, "277777777777777h 46m 40s", "277777777777777h 47m", "277777777777777:46:40",
         "277777777777777:47"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.left);
        EXPECT_EQ(countdownText(CountdownFormat::compact, CountdownSeconds::show, c.left), c.compactShow);
        EXPECT_EQ(countdownText(CountdownFormat::compact, CountdownSeconds::hide, c.left), c.compactHide);
        EXPECT_EQ(countdownText(CountdownFormat::clock, CountdownSeconds::show, c.left), c.clockShow);
        // The automatic seconds mode reads like shown seconds in the clock form.
        EXPECT_EQ(countdownText(CountdownFormat::clock, CountdownSeconds::automatic, c.left), c.clockShow);
        EXPECT_EQ(countdownText(CountdownFormat::clock, CountdownSeconds::hide, c.left), c.clockHide);
        // In the compact form, automatic is the same text as the status presentation's remaining
        // time.
        EXPECT_EQ(countdownText(CountdownFormat::compact, CountdownSeconds::automatic, c.left),
                  StatusPresentation::remaining(noon.adding(c.left), noon));
        // The hour cycle never changes a duration.
        EXPECT_EQ(remaining(CountdownFormat::clock, noon.adding(c.left), noon, CountdownSeconds::show,
                            CountdownHourCycle::twelveHour, "de_DE", utcEnglish),
                  c.clockShow);
    }
    // At 5400 seconds, automatic compact gives "1h 30m", not "1h 30m 0s", so automatic can drop
    // the seconds.
    EXPECT_EQ(countdownText(CountdownFormat::compact, CountdownSeconds::automatic, 5400), "1h 30m");
}

// The system hour cycle leaves the identifier alone. Twelve-hour appends "@hours=h12" and
// twenty-four-hour appends "@hours=h23".
TEST(CountdownFormat, HourCycleLocale) {
    EXPECT_EQ(locale(CountdownHourCycle::system, "de_DE"), "de_DE");
    EXPECT_EQ(locale(CountdownHourCycle::twelveHour, "de_DE"), "de_DE@hours=h12");
    EXPECT_EQ(locale(CountdownHourCycle::twentyFourHour, "en_US"), "en_US@hours=h23");
}

// The end lies 5 h 5 m 9.4 s after noon, at 17:05:09 UTC. Each row names text that must appear and
// text that must not. In en_US the system cycle is twelve-hour, so "17" is absent. In de_DE it is
// twenty-four-hour, so "PM" is absent.
TEST(CountdownFormat, EndTimeInTwoLocalesPerHourCycle) {
    // 17:05:09 the same day in UTC.
    const Date until = noon.adding(5 * 3600 + 5 * 60 + 9.4);
    struct Case {
        const char* locale;
        CountdownHourCycle hourCycle;
        CountdownSeconds seconds;
        const char* contains;
        const char* lacks;
    };
    const Case cases[] = {
        {"en_US", CountdownHourCycle::system, CountdownSeconds::automatic, "5:05", "17"},
        {"en_US", CountdownHourCycle::system, CountdownSeconds::show, "5:05:09", "17"},
        {"en_US", CountdownHourCycle::twentyFourHour, CountdownSeconds::hide, "17:05", "PM"},
        {"en_US", CountdownHourCycle::twelveHour, CountdownSeconds::automatic, "5:05", "17"},
        {"de_DE", CountdownHourCycle::system, CountdownSeconds::automatic, "17:05", "PM"},
        {"de_DE", CountdownHourCycle::system, CountdownSeconds::show, "17:05:09", "PM"},
        {"de_DE", CountdownHourCycle::twelveHour, CountdownSeconds::hide, "5:05", "17"},
        {"de_DE", CountdownHourCycle::twentyFourHour, CountdownSeconds::automatic, "17:05", "PM"},
    };
    for (const Case& c : cases) {
        // Shown seconds read ":09", so the 0.4 fraction is dropped here rather than rounded up.
        const std::string shown = remaining(CountdownFormat::endTime, until, noon, c.seconds, c.hourCycle, c.locale, utcEnglish);
        SCOPED_TRACE(std::string(c.locale) + " " + std::string(rawValue(c.hourCycle)) + ": " + shown);
        EXPECT_NE(shown.find(c.contains), std::string::npos);
        EXPECT_EQ(shown.find(c.lacks), std::string::npos);
        // Later the same day: no date.
        EXPECT_EQ(shown.find("Mar"), std::string::npos);
        EXPECT_EQ(shown.find("08"), std::string::npos);
    }
    // The twelve-hour forms carry their day period.
    EXPECT_NE(remaining(CountdownFormat::endTime, until, noon, CountdownSeconds::hide, CountdownHourCycle::twelveHour,
                        "en_US", utcEnglish)
                  .find("PM"),
              std::string::npos);
}

// 23:50 to 00:10 crosses UTC midnight, so the end time also carries its date: month first with
// "12:10" in en_US, and day first with "00:10" in de_DE.
TEST(CountdownFormat, EndTimeAcrossMidnightShowsTheDate) {
    const Date lateEvening = noon.adding(11 * 3600 + 50 * 60);              // 23:50 UTC
    const Date afterMidnight = lateEvening.adding(20 * 60);                  // 00:10 the next day
    const std::string us = remaining(CountdownFormat::endTime, afterMidnight, lateEvening, CountdownSeconds::automatic,
                                     CountdownHourCycle::system, "en_US", utcEnglish);
    EXPECT_NE(us.find("Mar 9, 2026"), std::string::npos) << us;
    EXPECT_NE(us.find("12:10"), std::string::npos) << us;
    const std::string de = remaining(CountdownFormat::endTime, afterMidnight, lateEvening, CountdownSeconds::automatic,
                                     CountdownHourCycle::system, "de_DE", utcEnglish);
    EXPECT_NE(de.find("9. M\u00E4rz 2026"), std::string::npos) << de;
    EXPECT_NE(de.find("00:10"), std::string::npos) << de;

    // The day is the calendar's: in Tokyo both instants lie on 9 March.
    const Calendar tokyo("Asia/Tokyo", "en_US");
    // Tokyo is nine hours ahead of UTC, so both instants fall on the same local day, at 08:50 and
    // 09:10. The date is left out, and the twenty-four-hour cycle gives "09:10".
    const std::string there = remaining(CountdownFormat::endTime, afterMidnight, lateEvening,
                                        CountdownSeconds::automatic, CountdownHourCycle::twentyFourHour, "en_US", tokyo);
    EXPECT_EQ(there.find("Mar"), std::string::npos) << there;
    EXPECT_NE(there.find("09:10"), std::string::npos) << there;
}

TEST(CountdownFormat, EndTimeOfImpossibleDatesStillGivesText) {
    constexpr double nan = std::numeric_limits<double>::quiet_NaN();
    constexpr double infinity = std::numeric_limits<double>::infinity();
    // Non-finite and huge end times must still yield some non-empty text.
    for (const double until : {nan, infinity, -infinity, 1e300}) {
        const std::string shown = remaining(CountdownFormat::endTime, Date{until}, noon, CountdownSeconds::show,
                                            CountdownHourCycle::system, "en_US", utcEnglish);
        EXPECT_FALSE(shown.empty()) << until;
    }
    // Not a number reads as now.
    EXPECT_EQ(remaining(CountdownFormat::endTime, Date{nan}, noon, CountdownSeconds::hide,
                        CountdownHourCycle::twentyFourHour, "en_US", utcEnglish),
              "12:00");
}

// Walks the clock from change to change for every duration form: just before each announced
// moment the text is the one read at the last change, at the moment itself another one, and the
// walk ends on the zero form.
TEST(CountdownFormat, KnowsWhenADurationFormReadsDifferently) {
    // zero is the text each form must show once the walk finds no further change.
    struct Form {
        CountdownFormat format;
        CountdownSeconds seconds;
        const char* zero;
    };
    const Form forms[] = {
        {CountdownFormat::compact, CountdownSeconds::automatic, "0s"},
        {CountdownFormat::compact, CountdownSeconds::show, "0s"},
        {CountdownFormat::compact, CountdownSeconds::hide, "0m"},
        {CountdownFormat::clock, CountdownSeconds::automatic, "0:00"},
        {CountdownFormat::clock, CountdownSeconds::show, "0:00"},
        {CountdownFormat::clock, CountdownSeconds::hide, "0:00"},
    };
    for (const Form& form : forms) {
        // These times left mix fractions, whole minutes and whole hours, so the changes at second
        // and minute boundaries are all met.
        for (const double left : {0.4, 59.2, 61.0, 150.5, 3601.25, 7200.0}) {
            SCOPED_TRACE(std::string(rawValue(form.format)) + "/" + std::string(rawValue(form.seconds)) +
                         ", " + std::to_string(left) + " s left");
            const Date until = noon.adding(left);
            const auto text = [&](Date at) {
                return remaining(form.format, until, at, form.seconds, CountdownHourCycle::system, "en_US",
                                 utcEnglish);
            };
            Date at = noon;
            std::string shown = text(at);
            int changes = 0;
            // The walk ends when countdownChangesAt gives no further instant, and that must happen
            // once the countdown reaches zero.
            while (const auto change = countdownChangesAt(form.format, until, at, form.seconds, utcEnglish)) {
                // Each change must be strictly later than the current instant, or the walk would
                // never advance.
                ASSERT_GT(*change, at);
                // A tenth of a millisecond before the change, the text must still be the old one.
                EXPECT_EQ(text(change->adding(-0.0001)), shown) << "change " << changes;
                at = *change;
                const std::string next = text(at);
                EXPECT_NE(next, shown) << "change " << changes;
                shown = next;
                // The cap stops a walk that never ends. The longest expected walk is 7200 changes,
                // for 7200 seconds with seconds shown.
                ASSERT_LT(++changes, 8000);
            }
            EXPECT_EQ(shown, form.zero);
            // Shown seconds change every second; hidden ones once a minute, rounded up.
            if (form.seconds == CountdownSeconds::show) {
                // With 150.5 seconds left, the walk meets ceil(150.5) = 151 changes.
                EXPECT_EQ(changes, static_cast<int>(std::ceil(left)));
            }
            if (form.seconds == CountdownSeconds::hide) {
                // Hidden seconds round up to minutes. 150.5 seconds gives ceil(151 / 60) = 3
                // changes, and 3601.25 seconds gives ceil(3602 / 60) = 61.
                EXPECT_EQ(changes, static_cast<int>(std::ceil(std::ceil(left) / 60)));
            }
        }
    }
}

// The end time's text only changes when the date beside it stops being needed. That happens at the
// local midnight that begins the end's day, and never for an end on the current day.
TEST(CountdownFormat, TheEndTimeChangesOnlyWhenItsDayComes) {
    const Date lateEvening = noon.adding(11 * 3600 + 50 * 60); // 23:50 UTC
    const Date midnight = noon.adding(12 * 3600);
    const Date afterMidnight = midnight.adding(10 * 60);
    const auto text = [&](Date until, Date at) {
        return remaining(CountdownFormat::endTime, until, at, CountdownSeconds::show,
                         CountdownHourCycle::system, "en_US", utcEnglish);
    };
    // The same day: nothing but a new end changes it.
    EXPECT_FALSE(countdownChangesAt(CountdownFormat::endTime, lateEvening.adding(300), lateEvening,
                                    CountdownSeconds::show, utcEnglish));
    // The next day: the date goes at midnight.
    const auto change = countdownChangesAt(CountdownFormat::endTime, afterMidnight, lateEvening,
                                           CountdownSeconds::show, utcEnglish);
    ASSERT_TRUE(change);
    // The end is at 00:10 on the next day, so the date is dropped exactly at midnight.
    EXPECT_EQ(*change, midnight);
    // Just before midnight the next day's date is still shown, and from midnight on it is gone.
    EXPECT_NE(text(afterMidnight, midnight.adding(-0.001)).find("Mar 9"), std::string::npos);
    EXPECT_EQ(text(afterMidnight, midnight).find("Mar 9"), std::string::npos);
    // From midnight, the end is on the current day, so no further change is announced.
    EXPECT_FALSE(countdownChangesAt(CountdownFormat::endTime, afterMidnight, midnight, CountdownSeconds::show,
                                    utcEnglish));
}

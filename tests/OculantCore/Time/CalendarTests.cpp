/*
 * Checks how Calendar picks its time zone and locale from environment variables, and how nextDate,
 * startOfDay, addingDays and isDateInSameDay treat skipped and repeated clock times. It also
 * checks that a calendar built under each TZ form prints and reads clock times as localtime_r does
 * in the same process. Each such case builds a ScopedTimeZone first and passes its user() to
 * Calendar::of, so the calendar and the C library see one TZ value. The last test checks that
 * Calendar::of follows changes in the TZ and LANG handed to it, and that it gives one answer when
 * eight threads call it at once.
 */
#include "OculantCore/Time/Calendar.h"
#include "OculantCore/Time/DateTimeText.h"
#include "OculantCore/Time/ScopedTimeZone.h"
#include "support/Dates.h"

#include <array>
#include <ctime>
#include <gtest/gtest.h>
#include <limits>
#include <map>
#include <string>
#include <thread>
#include <vector>

using namespace oculant;
using oculant::test::at;
using oculant::test::newYorkUS;

namespace {

// A name missing from the map reads as nullptr, as getenv gives for an unset variable; the
// returned pointers stay valid only while the map lives.
Calendar fromVariables(const std::map<std::string, std::string>& variables) {
    return Calendar::fromEnvironment([&](const char* name) -> const char* {
        const auto it = variables.find(name);
        return it == variables.end() ? nullptr : it->second.c_str();
    });
}

} // namespace

TEST(Calendar, ReadsTimeZoneAndLocaleFromTheEnvironment) {
    // A locale of nullopt means the variables must yield no locale at all, as for C and POSIX.
    struct Case {
        std::map<std::string, std::string> variables;
        std::string timeZone;
        std::optional<std::string> locale;
    };
    // LC_ALL wins when set, even over LC_TIME (the Tokyo case gives fr_FR), but an empty LC_ALL
    // falls through to LC_TIME (the Berlin case gives en_GB over LANG's de_DE); encodings and @
    // modifiers are cut off, and a leading ':' or a zoneinfo path leaves the bare zone name.
    const Case cases[] = {
        {{{"TZ", ":America/New_York"}, {"LANG", "de_DE.UTF-8"}}, "America/New_York", "de_DE"},
        {{{"TZ", "/usr/share/zoneinfo/Europe/Berlin"}, {"LC_ALL", ""}, {"LC_TIME", "en_GB.UTF-8"}, {"LANG", "de_DE"}},
         "Europe/Berlin",
         "en_GB"},
        {{{"TZ", "Asia/Tokyo"}, {"LC_ALL", "fr_FR@euro"}, {"LC_TIME", "en_GB"}}, "Asia/Tokyo", "fr_FR"},
        {{{"TZ", "Europe/Paris"}, {"LC_ALL", "C.UTF-8"}, {"LANG", "de_DE"}}, "Europe/Paris", std::nullopt},
        {{{"TZ", ""}, {"LANG", "POSIX"}}, "UTC", std::nullopt},
        {{{"TZ", "Not/AZone"}}, "UTC", std::nullopt},
        // ICU reads "GMT+3" as east of UTC, the C library as west: only ICU's own zones count.
        {{{"TZ", "GMT+3"}}, "UTC", std::nullopt},
    };
    for (const auto& c : cases) {
        const Calendar calendar = fromVariables(c.variables);
        EXPECT_EQ(calendar.timeZoneIdentifier(), c.timeZone);
        // The zone goes into the message because two cases expect no locale, and the locale alone
        // would not tell which one failed.
        EXPECT_EQ(calendar.localeIdentifier(), c.locale) << c.timeZone;
    }
    // With no variables the zone comes from the host, so only a non-empty name can be required.
    EXPECT_FALSE(fromVariables({}).timeZoneIdentifier().empty());
}

TEST(Calendar, NextDateAcrossTheSpringClockChange) {
    // 2026-03-08: 02:00 EST jumps to 03:00 EDT; a skipped time takes the first instant after the gap.
    EXPECT_EQ(newYorkUS.nextDate(at("2026-03-08T01:00:00-05:00"), 2, 30), at("2026-03-08T03:00:00-04:00"));
    // 04:00 lies past the gap and is reached unchanged, now at -04:00.
    EXPECT_EQ(newYorkUS.nextDate(at("2026-03-08T01:00:00-05:00"), 4, 0), at("2026-03-08T04:00:00-04:00"));
    // From 03:10 the gap is behind, so 02:30 comes the next day, when it exists normally.
    EXPECT_EQ(newYorkUS.nextDate(at("2026-03-08T03:10:00-04:00"), 2, 30), at("2026-03-09T02:30:00-04:00"));
    // From 09:00 EST the day before, the next 09:00 is a day of clock time but only 23 hours later
    // (14:00Z to 13:00Z), because the day lost an hour.
    EXPECT_EQ(newYorkUS.nextDate(at("2026-03-07T09:00:00-05:00"), 9, 0), at("2026-03-08T09:00:00-04:00"));
}

TEST(Calendar, NextDateAcrossTheAutumnClockChange) {
    // 2026-11-01: 02:00 EDT falls back to 01:00 EST; a repeated time is its first occurrence.
    EXPECT_EQ(newYorkUS.nextDate(at("2026-11-01T00:30:00-04:00"), 1, 30), at("2026-11-01T01:30:00-04:00"));
    // 01:45 EDT is 05:45Z, after the first 01:30 (05:30Z); the second 01:30 at 06:30Z is not
    // taken, so the answer is the next day's 01:30.
    EXPECT_EQ(newYorkUS.nextDate(at("2026-11-01T01:45:00-04:00"), 1, 30), at("2026-11-02T01:30:00-05:00"));
    // 03:00 comes after the fall back, so it carries -05:00: three hours of clock from midnight
    // EDT, but four elapsed (04:00Z to 08:00Z).
    EXPECT_EQ(newYorkUS.nextDate(at("2026-11-01T00:00:00-04:00"), 3, 0), at("2026-11-01T03:00:00-05:00"));
}

TEST(Calendar, NextDateIsStrictlyLater) {
    // A target equal to the start is not returned; the next day's is.
    EXPECT_EQ(newYorkUS.nextDate(at("2026-06-15T12:00:00-04:00"), 12, 0), at("2026-06-16T12:00:00-04:00"));
    // Half a second before noon still counts as before, so fractions are not rounded away.
    EXPECT_EQ(newYorkUS.nextDate(at("2026-06-15T11:59:59.5-04:00"), 12, 0), at("2026-06-15T12:00:00-04:00"));
    // An infinite date has no next date and gives nullopt.
    EXPECT_EQ(newYorkUS.nextDate(Date{std::numeric_limits<double>::infinity()}, 12, 0), std::nullopt);
}

TEST(Calendar, DaysFollowTheLocalClock) {
    // Noon on 8 March is at -04:00, yet its day began at midnight EST, before the jump.
    EXPECT_EQ(newYorkUS.startOfDay(at("2026-03-08T12:00:00-04:00")), at("2026-03-08T00:00:00-05:00"));
    // One day after midnight on the short day is the next midnight, 23 hours later (05:00Z to
    // 04:00Z).
    EXPECT_EQ(newYorkUS.addingDays(1, at("2026-03-08T00:00:00-05:00")), at("2026-03-09T00:00:00-04:00"));
    // The clock time is kept across the fall back, so this day is 25 hours long (13:00Z to
    // 14:00Z).
    EXPECT_EQ(newYorkUS.addingDays(1, at("2026-10-31T09:00:00-04:00")), at("2026-11-01T09:00:00-05:00"));
    // Both ends of the 25-hour day are one day although their offsets differ.
    EXPECT_TRUE(newYorkUS.isDateInSameDay(at("2026-11-01T00:00:00-04:00"), at("2026-11-01T23:59:59-05:00")));
    EXPECT_FALSE(newYorkUS.isDateInSameDay(at("2026-11-01T23:59:59-05:00"), at("2026-11-02T00:00:00-05:00")));
    // In 2018 São Paulo's clocks went from midnight straight to 01:00.
    const Calendar saoPaulo("America/Sao_Paulo");
    // Midnight never happened that day, so the day starts at the first instant that did, 01:00.
    EXPECT_EQ(saoPaulo.startOfDay(at("2018-11-04T12:00:00-02:00")), at("2018-11-04T01:00:00-02:00"));
}

namespace {

using oculant::test::ScopedTimeZone;

// The time_t cast drops fractions of a second; localtime_r reads the process's TZ as it is at the
// call and writes into the local tm.
std::tm localParts(Date date) {
    const auto moment = static_cast<std::time_t>(date.unixSeconds());
    std::tm parts{};
    localtime_r(&moment, &parts);
    return parts;
}

// 32 bytes hold the 16 characters of "YYYY-MM-DD HH:MM" and the terminating nul for four-digit
// years.
std::string localText(Date date) {
    const std::tm parts = localParts(date);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M", &parts);
    return text;
}

} // namespace

// Clock times read and print as `date` shows them in the same shell, whatever TZ holds.
TEST(Calendar, AgreesWithTheCLibraryOnEveryTimeZoneValue) {
    struct Case {
        std::optional<std::string> tz;
        std::optional<bool> followsCLibrary; // nothing: depends on the host's zone
    };
    // Offset and rule strings are expected to go to the C library, while names, paths and the
    // empty value go to ICU. GMT+3 is expected here to follow the C library, whereas
    // fromEnvironment maps it to UTC.
    const Case cases[] = {
        {"<+0530>-5:30", true},
        {"UTC+3", true},
        {"GMT+3", true},
        {"<-0330>3:30", true},
        {"CET-1CEST,M3.5.0,M10.5.0/3", true},
        {"EST5EDT", false}, // in ICU's database
        {"America/New_York", false},
        {":America/New_York", false},
        {"/usr/share/zoneinfo/Asia/Kolkata", false},
        {"", false},
        {std::nullopt, std::nullopt},
    };
    // Winter noon, a summer evening near the end of the UTC day, and half an hour before each
    // European and US clock change: 2026-03-08T06:30Z is 01:30 EST, half an hour before New York's
    // jump at 07:00Z.
    const std::array<Date, 6> instants{
        at("2026-01-15T12:00:00Z"), at("2026-07-15T23:40:00Z"), at("2026-03-29T00:30:00Z"),
        at("2026-10-25T00:30:00Z"), at("2026-03-08T06:30:00Z"), at("2026-11-01T05:30:00Z"),
    };
    for (const auto& c : cases) {
        const std::string name = c.tz ? "TZ=\"" + *c.tz + "\"" : "TZ unset";
        const ScopedTimeZone zone(c.tz);
        const Calendar calendar = Calendar::of(zone.user());
        if (c.followsCLibrary) {
            EXPECT_EQ(calendar.followsCLibrary(), *c.followsCLibrary) << name;
        }
        for (const Date instant : instants) {
            const std::tm parts = localParts(instant);
            const std::string where = name + " at " + instant.iso8601();
            // Printing.
            EXPECT_EQ(calendar.utcOffset(instant), parts.tm_gmtoff) << where;
            EXPECT_EQ(shortDateTime(instant, calendar), localText(instant)) << where;
            const auto components = calendar.components(instant);
            ASSERT_TRUE(components.has_value()) << where;
            EXPECT_EQ(components->year, parts.tm_year + 1900) << where;
            EXPECT_EQ(components->month, parts.tm_mon + 1) << where;
            EXPECT_EQ(components->day, parts.tm_mday) << where;
            EXPECT_EQ(components->hour, parts.tm_hour) << where;
            EXPECT_EQ(components->minute, parts.tm_min) << where;
            // Reading: the next 17:00 and the next quarter past this hour, as the C library shows them.
            for (const auto& [hour, minute] : {std::pair{17, 0}, std::pair{parts.tm_hour, 15}}) {
                const auto next = calendar.nextDate(instant, hour, minute);
                ASSERT_TRUE(next.has_value()) << where;
                const std::tm shown = localParts(*next);
                // Comparing minutes of the day checks hour and minute together, as the C library
                // shows them.
                EXPECT_EQ(shown.tm_hour * 60 + shown.tm_min, hour * 60 + minute) << where << " " << next->iso8601();
                EXPECT_GT(next->since(instant), 0) << where;
                // 25 hours allows for a day lengthened by a fall back.
                EXPECT_LE(next->since(instant), 25 * 3600) << where;
            }
        }
    }
}

// A rule string with clock changes follows the same policy as ICU's zones: the rule below is
// Berlin's in 2026 (clocks forward on 29 March, back on 25 October).
TEST(Calendar, ClockChangesOfARuleStringFollowTheCalendarsPolicy) {
    const ScopedTimeZone zone(std::string("CET-1CEST,M3.5.0,M10.5.0/3"));
    const Calendar rule = Calendar::of(zone.user());
    // Without this, the comparisons below would set ICU against ICU rather than the rule string
    // against ICU's Berlin.
    ASSERT_TRUE(rule.followsCLibrary());
    const Calendar berlin("Europe/Berlin");
    const struct {
        const char* after;
        int hour;
        int minute;
    } searches[] = {
        {"2026-03-29T00:30:00+01:00", 2, 30}, // skipped: the first instant after the gap
        {"2026-03-29T00:30:00+01:00", 3, 0},  {"2026-03-29T00:30:00+01:00", 1, 59},
        {"2026-03-28T12:00:00+01:00", 12, 0}, {"2026-10-25T00:30:00+02:00", 2, 30}, // repeated: the first
        {"2026-10-25T02:45:00+02:00", 2, 30}, {"2026-10-25T02:10:00+01:00", 2, 30},
        {"2026-10-24T12:00:00+02:00", 12, 0}, {"2026-07-01T23:59:00+02:00", 0, 0},
    };
    // Each search must match whatever ICU's Berlin answers, not a fixed date, so both ways share
    // the skip and repeat policy.
    for (const auto& s : searches)
        EXPECT_EQ(rule.nextDate(at(s.after), s.hour, s.minute), berlin.nextDate(at(s.after), s.hour, s.minute))
            << s.after << " " << s.hour << ":" << s.minute;
    for (const char* day : {"2026-03-29T12:00:00+02:00", "2026-10-25T12:00:00+01:00"}) {
        EXPECT_EQ(rule.startOfDay(at(day)), berlin.startOfDay(at(day))) << day;
        // Steps of -1, 1 and 7 days cross each clock change from both sides.
        for (const int days : {-1, 1, 7})
            EXPECT_EQ(rule.addingDays(days, at(day)), berlin.addingDays(days, at(day))) << day << " " << days;
    }
    using R = Calendar::RepeatedTime;
    // For both settings the rule must match Berlin at a skipped 02:30, a repeated 02:30, and 31
    // February, a day past the month's end.
    for (const R repeated : {R::first, R::last}) {
        EXPECT_EQ(rule.date(2026, 3, 29, 2, 30, repeated), berlin.date(2026, 3, 29, 2, 30, repeated));
        EXPECT_EQ(rule.date(2026, 10, 25, 2, 30, repeated), berlin.date(2026, 10, 25, 2, 30, repeated));
        EXPECT_EQ(rule.date(2026, 2, 31, 9, 0, repeated), berlin.date(2026, 2, 31, 9, 0, repeated));
    }
    EXPECT_TRUE(rule.isDateInSameDay(at("2026-10-25T00:00:00+02:00"), at("2026-10-25T23:59:00+01:00")));
    // 23:59 on the 28th and midnight on the 29th share +01:00 yet lie on different days.
    EXPECT_FALSE(rule.isDateInSameDay(at("2026-03-28T23:59:00+01:00"), at("2026-03-29T00:00:00+01:00")));
}

// One calendar for the process, replaced when the TZ or the locale handed down changes, and
// shared safely. The process's TZ changes with it, so that the C library follows it too.
TEST(Calendar, OfFollowsTheEnvironmentAndIsSharedAcrossThreads) {
    // Repeated steps check that an unchanged environment keeps the same answers, and that the
    // calendar follows a change of TZ alone, of LANG alone, and a return to an earlier value.
    const struct {
        const char* tz;
        const char* lang;
        const char* zone;
        std::optional<std::string> locale;
    } steps[] = {
        {"Europe/Berlin", "de_DE.UTF-8", "Europe/Berlin", "de_DE"},
        {"Europe/Berlin", "de_DE.UTF-8", "Europe/Berlin", "de_DE"},
        {"Asia/Kolkata", "de_DE.UTF-8", "Asia/Kolkata", "de_DE"},
        {"Asia/Kolkata", "en_GB", "Asia/Kolkata", "en_GB"},
        {"UTC+3", "C", "UTC+3", std::nullopt},
        {"Europe/Berlin", "de_DE.UTF-8", "Europe/Berlin", "de_DE"},
    };
    for (const auto& step : steps) {
        const ScopedTimeZone zone(std::string(step.tz));
        const Calendar calendar = Calendar::of(UserEnvironment{.timeZone = step.tz, .language = step.lang});
        EXPECT_EQ(calendar.timeZoneIdentifier(), step.zone) << step.tz;
        EXPECT_EQ(calendar.localeIdentifier(), step.locale) << step.lang;
        // The key is "TZ=" plus the raw value, so it follows TZ as given, not the zone resolved
        // from it.
        EXPECT_EQ(calendar.zoneKey(), std::string("TZ=") + step.tz);
        // The C library follows the change as well.
        EXPECT_EQ(calendar.utcOffset(at("2026-01-15T12:00:00Z")), localParts(at("2026-01-15T12:00:00Z")).tm_gmtoff);
    }
    const ScopedTimeZone zone(std::string("America/New_York"));
    // Eight threads call Calendar::of 50 times each under one zone; each writes only its own slot
    // in answers, so the vector needs no lock, and every slot must hold the same answer.
    std::vector<std::thread> threads;
    std::vector<std::optional<Date>> answers(8);
    for (std::size_t i = 0; i < answers.size(); ++i)
        threads.emplace_back([&answers, &zone, i] {
            for (int round = 0; round < 50; ++round)
                answers[i] = Calendar::of(zone.user()).nextDate(at("2026-03-08T01:00:00-05:00"), 4, 0);
        });
    for (auto& thread : threads)
        thread.join();
    for (const auto& answer : answers)
        EXPECT_EQ(answer, at("2026-03-08T04:00:00-04:00"));
}

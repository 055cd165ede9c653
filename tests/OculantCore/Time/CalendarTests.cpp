#include "OculantCore/Time/Calendar.h"

#include <gtest/gtest.h>
#include <limits>
#include <map>
#include <string>

using namespace oculant;

namespace {

Date at(const char* iso) {
    const auto date = Date::parseISO8601(iso);
    EXPECT_TRUE(date.has_value()) << iso;
    return date.value_or(Date{});
}

Calendar fromVariables(const std::map<std::string, std::string>& variables) {
    return Calendar::fromEnvironment([&](const char* name) -> const char* {
        const auto it = variables.find(name);
        return it == variables.end() ? nullptr : it->second.c_str();
    });
}

const Calendar newYork("America/New_York", "en_US");

} // namespace

TEST(Calendar, ReadsTimeZoneAndLocaleFromTheEnvironment) {
    struct Case {
        std::map<std::string, std::string> variables;
        std::string timeZone;
        std::optional<std::string> locale;
    };
    const Case cases[] = {
        {{{"TZ", ":America/New_York"}, {"LANG", "de_DE.UTF-8"}}, "America/New_York", "de_DE"},
        {{{"TZ", "/usr/share/zoneinfo/Europe/Berlin"}, {"LC_ALL", ""}, {"LC_TIME", "en_GB.UTF-8"}, {"LANG", "de_DE"}},
         "Europe/Berlin",
         "en_GB"},
        {{{"TZ", "Asia/Tokyo"}, {"LC_ALL", "fr_FR@euro"}, {"LC_TIME", "en_GB"}}, "Asia/Tokyo", "fr_FR"},
        {{{"TZ", "Europe/Paris"}, {"LC_ALL", "C.UTF-8"}, {"LANG", "de_DE"}}, "Europe/Paris", std::nullopt},
        {{{"TZ", ""}, {"LANG", "POSIX"}}, "UTC", std::nullopt},
        {{{"TZ", "Not/AZone"}}, "UTC", std::nullopt},
    };
    for (const auto& c : cases) {
        const Calendar calendar = fromVariables(c.variables);
        EXPECT_EQ(calendar.timeZoneIdentifier(), c.timeZone);
        EXPECT_EQ(calendar.localeIdentifier(), c.locale) << c.timeZone;
    }
    EXPECT_FALSE(fromVariables({}).timeZoneIdentifier().empty());
}

TEST(Calendar, NextDateAcrossTheSpringClockChange) {
    // 2026-03-08: 02:00 EST jumps to 03:00 EDT; a skipped time takes the first instant after the gap.
    EXPECT_EQ(newYork.nextDate(at("2026-03-08T01:00:00-05:00"), 2, 30), at("2026-03-08T03:00:00-04:00"));
    EXPECT_EQ(newYork.nextDate(at("2026-03-08T01:00:00-05:00"), 4, 0), at("2026-03-08T04:00:00-04:00"));
    EXPECT_EQ(newYork.nextDate(at("2026-03-08T03:10:00-04:00"), 2, 30), at("2026-03-09T02:30:00-04:00"));
    EXPECT_EQ(newYork.nextDate(at("2026-03-07T09:00:00-05:00"), 9, 0), at("2026-03-08T09:00:00-04:00"));
}

TEST(Calendar, NextDateAcrossTheAutumnClockChange) {
    // 2026-11-01: 02:00 EDT falls back to 01:00 EST; a repeated time is its first occurrence.
    EXPECT_EQ(newYork.nextDate(at("2026-11-01T00:30:00-04:00"), 1, 30), at("2026-11-01T01:30:00-04:00"));
    EXPECT_EQ(newYork.nextDate(at("2026-11-01T01:45:00-04:00"), 1, 30), at("2026-11-02T01:30:00-05:00"));
    EXPECT_EQ(newYork.nextDate(at("2026-11-01T00:00:00-04:00"), 3, 0), at("2026-11-01T03:00:00-05:00"));
}

TEST(Calendar, NextDateIsStrictlyLater) {
    EXPECT_EQ(newYork.nextDate(at("2026-06-15T12:00:00-04:00"), 12, 0), at("2026-06-16T12:00:00-04:00"));
    EXPECT_EQ(newYork.nextDate(at("2026-06-15T11:59:59.5-04:00"), 12, 0), at("2026-06-15T12:00:00-04:00"));
    EXPECT_EQ(newYork.nextDate(Date{std::numeric_limits<double>::infinity()}, 12, 0), std::nullopt);
}

TEST(Calendar, DaysFollowTheLocalClock) {
    EXPECT_EQ(newYork.startOfDay(at("2026-03-08T12:00:00-04:00")), at("2026-03-08T00:00:00-05:00"));
    EXPECT_EQ(newYork.addingDays(1, at("2026-03-08T00:00:00-05:00")), at("2026-03-09T00:00:00-04:00"));
    EXPECT_EQ(newYork.addingDays(1, at("2026-10-31T09:00:00-04:00")), at("2026-11-01T09:00:00-05:00"));
    EXPECT_TRUE(newYork.isDateInSameDay(at("2026-11-01T00:00:00-04:00"), at("2026-11-01T23:59:59-05:00")));
    EXPECT_FALSE(newYork.isDateInSameDay(at("2026-11-01T23:59:59-05:00"), at("2026-11-02T00:00:00-05:00")));
    // In 2018 São Paulo's clocks went from midnight straight to 01:00.
    const Calendar saoPaulo("America/Sao_Paulo");
    EXPECT_EQ(saoPaulo.startOfDay(at("2018-11-04T12:00:00-02:00")), at("2018-11-04T01:00:00-02:00"));
}

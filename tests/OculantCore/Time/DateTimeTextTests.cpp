#include "OculantCore/Time/DateTimeText.h"
#include "support/Dates.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

using namespace oculant;
using namespace oculant::test;

// A date with its time follows the calendar's locale; a calendar in the C or POSIX locale (the
// default of containers and minimal installs) has no style to follow and reads as the tool
// prints a date, never in ICU's root style ("2026 M05 9 05:13:20").
TEST(DateTimeText, MediumDateTimeByLocale) {
    struct Case {
        const char* zone;
        std::optional<std::string> locale;
        const char* text;
        bool toolForm; // the form the command-line tool prints
    };
    const Case cases[] = {
        {"UTC", std::nullopt, "2026-05-09 05:13", true},
        {"UTC", "C", "2026-05-09 05:13", true},
        {"UTC", "C.UTF-8", "2026-05-09 05:13", true},
        {"UTC", "POSIX", "2026-05-09 05:13", true},
        {"UTC", "", "2026-05-09 05:13", true},
        {"Asia/Tokyo", std::nullopt, "2026-05-09 14:13", true},
        {"UTC", "en_US", "May 9, 2026, 5:13:20\u202FAM", false},
        {"UTC", "en_GB", "9 May 2026, 05:13:20", false},
        {"Europe/Berlin", "de_DE", "09.05.2026, 07:13:20", false},
        {"Europe/Berlin", "de_DE.UTF-8", "09.05.2026, 07:13:20", false},
        {"Asia/Tokyo", "ja_JP", "2026/05/09 14:13:20", false},
    };
    const Date instant = at("2026-05-09T05:13:20Z");
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.zone) + " " + c.locale.value_or("(none)"));
        const Calendar calendar(c.zone, c.locale);
        EXPECT_EQ(mediumDateTime(instant, calendar), c.text);
        // Without a locale's style, the command-line tool's own form.
        if (c.toolForm) {
            EXPECT_EQ(mediumDateTime(instant, calendar), shortDateTime(instant, Calendar(c.zone)));
        }
    }
}

// The locale comes from the variables the program's entry hands over, LC_ALL before LC_TIME
// before LANG, with their encodings and modifiers dropped.
TEST(DateTimeText, MediumDateTimeByLocaleVariables) {
    struct Case {
        const char* lcAll;
        const char* lcTime;
        const char* lang;
        const char* text;
    };
    const Case cases[] = {
        {nullptr, nullptr, "C", "2026-05-09 05:13"},
        {nullptr, nullptr, "C.UTF-8", "2026-05-09 05:13"},
        {nullptr, nullptr, "POSIX", "2026-05-09 05:13"},
        {nullptr, nullptr, nullptr, "2026-05-09 05:13"},
        {nullptr, nullptr, "en_US.UTF-8", "May 9, 2026, 5:13:20\u202FAM"},
        {nullptr, "C.UTF-8", "en_US.UTF-8", "2026-05-09 05:13"},
        {"en_US.UTF-8", "C.UTF-8", "C", "May 9, 2026, 5:13:20\u202FAM"},
        {nullptr, "de_DE@euro", "C.UTF-8", "09.05.2026, 05:13:20"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const Calendar calendar = Calendar::fromEnvironment([&c](const char* name) -> const char* {
            const std::string variable(name);
            if (variable == "TZ")
                return "UTC";
            if (variable == "LC_ALL")
                return c.lcAll;
            if (variable == "LC_TIME")
                return c.lcTime;
            if (variable == "LANG")
                return c.lang;
            return nullptr;
        });
        EXPECT_EQ(mediumDateTime(at("2026-05-09T05:13:20Z"), calendar), c.text);
    }
}

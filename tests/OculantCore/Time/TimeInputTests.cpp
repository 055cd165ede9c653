/*
 * Tests TimeInput, the strict parsers for compact command-line input. duration takes one plain
 * decimal number and one lowercase unit. until takes an H:MM clock time and returns the next such
 * moment in the calendar's zone. sessionDuration also accepts DurationPhrase phrases and returns
 * the real seconds from now to the end. Every refusal checked here throws WakeError with code
 * invalidDuration and one fixed message.
 */
#include "OculantCore/Holds/WakeError.h"
#include "OculantCore/Time/TimeInput.h"
#include "support/Dates.h"

#include <functional>
#include <gtest/gtest.h>
#include <string>

using namespace oculant;
using oculant::test::at;
using oculant::test::newYorkUS;

namespace {

// Any other exception type propagates out and fails the test, rather than counting as a refusal.
void expectInvalidDuration(const std::function<void()>& call, const std::string& text) {
    try {
        call();
        ADD_FAILURE() << '"' << text << "\" was accepted";
    } catch (const WakeError& error) {
        EXPECT_EQ(error.code(), WakeError::Code::invalidDuration) << text;
        EXPECT_STREQ(error.what(), "Duration must be a positive, finite amount of time.");
    }
}

} // namespace

// A number needs digits on both sides of any decimal point, while leading zeros are fine. The unit
// is exactly one of s, m or h. The value must be positive and at most 87660 h (315,576,000 s).
// Signs, exponents, spaces, a missing or uppercase unit, combined terms, non-ASCII digits and an
// overlong number are refused.
TEST(TimeInput, CompactDurations) {
    const std::pair<const char*, double> accepted[] = {
        {"90m", 5400}, {"1.5h", 5400}, {"45s", 45}, {"0.5s", 0.5}, {"00010s", 10}, {"87660h", 315'576'000},
    };
    for (const auto& [text, seconds] : accepted)
        EXPECT_EQ(TimeInput::duration(text), seconds) << text;

    const std::string refused[] = {
        "0s", "0.0m", "87661h", "45", "45M", " 45m", "45m ", "1.h", ".5h", "1e3s", "+5m", "-5m", "1h30m", "5 m", "",
        "\xD9\xA5m", // ARABIC-INDIC DIGIT FIVE
        std::string(400, '9') + "h",
    };
    for (const auto& text : refused)
        expectInvalidDuration([&] { TimeInput::duration(text); }, text);
}

// The hour is one or two digits in 0...23 and the minutes exactly two digits in 0...59. The result
// is the first matching wall time strictly after now, so at 10:00 "10:00" gives tomorrow and
// "10:01" gives today.
TEST(TimeInput, ClockDeadlines) {
    const Date now = at("2026-06-15T10:00:00-04:00");
    const std::pair<const char*, const char*> accepted[] = {
        {"17:30", "2026-06-15T17:30:00-04:00"}, {"7:05", "2026-06-16T07:05:00-04:00"},
        {"0:00", "2026-06-16T00:00:00-04:00"},  {"00:00", "2026-06-16T00:00:00-04:00"},
        {"10:00", "2026-06-16T10:00:00-04:00"}, {"10:01", "2026-06-15T10:01:00-04:00"},
        {"23:59", "2026-06-15T23:59:00-04:00"},
    };
    for (const auto& [text, expected] : accepted)
        EXPECT_EQ(TimeInput::until(text, now, newYorkUS), at(expected)) << text;

    const char* refused[] = {
        "24:00", "9:60", "9:5", "09:300", "9-30", "17", "5pm", "7:+5", "+7:05", "-0:00", "7:-5", " 7:05", "7:05 ",
        "123:00", ":00", "7:", ":", "1:2:3", "", "7:5a", "\xD9\xA7:05", // ARABIC-INDIC DIGIT SEVEN
    };
    for (const char* text : refused)
        expectInvalidDuration([&] { TimeInput::until(text, now, newYorkUS); }, text);
}

// A time in the spring gap, including 2:00 itself, moves to 03:00 EDT. A repeated autumn time
// names its first, EDT occurrence and moves to the next day once that has passed.
TEST(TimeInput, ClockDeadlinesAcrossClockChanges) {
    EXPECT_EQ(TimeInput::until("2:30", at("2026-03-08T01:00:00-05:00"), newYorkUS), at("2026-03-08T03:00:00-04:00"));
    EXPECT_EQ(TimeInput::until("2:00", at("2026-03-08T01:59:00-05:00"), newYorkUS), at("2026-03-08T03:00:00-04:00"));
    EXPECT_EQ(TimeInput::until("1:30", at("2026-11-01T00:30:00-04:00"), newYorkUS), at("2026-11-01T01:30:00-04:00"));
    EXPECT_EQ(TimeInput::until("1:30", at("2026-11-01T01:45:00-04:00"), newYorkUS), at("2026-11-02T01:30:00-05:00"));
}

// Surrounding whitespace, Unicode spaces included, and case are ignored. A compact term such as
// "200h" keeps duration's 87660 h ceiling, while the same length written as a phrase ("for 200h",
// "169 hours") exceeds the phrase limit and is refused.
TEST(TimeInput, SessionDurations) {
    struct Case {
        const char* now;
        const char* text;
        double seconds;
    };
    const Case accepted[] = {
        {"2026-06-15T10:00:00-04:00", "  45m\n", 2700},
        {"2026-06-15T10:00:00-04:00", "45M", 2700},
        {"2026-06-15T10:00:00-04:00", "\xC2\xA0" "for 1h 30\xE2\x80\x83", 5400},
        {"2026-06-15T10:00:00-04:00", "200h", 720'000},
        {"2026-06-15T10:00:00-04:00", "87660h", 315'576'000},
        {"2026-06-15T11:59:00-04:00", "until noon", 60},
        {"2026-06-15T12:00:00-04:00", "until noon", 86'400},
        // Real seconds, not wall-clock hours: 23 across the spring change, 25 across the autumn one.
        {"2026-03-07T09:00:00-05:00", "until 9am tomorrow", 82'800},
        {"2026-10-31T09:00:00-04:00", "until 9am tomorrow", 90'000},
        {"2026-11-01T00:00:00-04:00", "until 3am", 4 * 3600},
        {"2026-03-08T01:00:00-05:00", "until 4am", 2 * 3600},
    };
    for (const auto& c : accepted)
        EXPECT_EQ(TimeInput::sessionDuration(c.text, at(c.now), newYorkUS), c.seconds) << c.now << " " << c.text;

    const Date now = at("2026-06-15T10:00:00-04:00");
    // Phrase rejections such as alreadyPassed or ambiguousClock come out as the same
    // invalidDuration error as a malformed compact term.
    for (const char* text : {"for 200h", "0s", "87661h", "169 hours", "nonsense", "", "until 10am today", "until 9"})
        expectInvalidDuration([&] { TimeInput::sessionDuration(text, now, newYorkUS); }, text);
}

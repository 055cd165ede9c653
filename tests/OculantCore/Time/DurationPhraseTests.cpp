/*
 * Tests DurationPhrase::parse, which turns free text into a duration in seconds, a deadline
 * instant or a typed rejection, and uses24HourClock, which reads a calendar's locale. Each table
 * pairs a phrase with the exact Result it must give. expectAll checks every phrase in a table
 * against one fixed "now" and calendar, so each expected deadline is relative to that instant. The
 * New York tables cover the 12-hour rules and the daylight-saving changes. The Berlin table shows
 * a 24-hour locale turning the times New York calls ambiguous into deadlines.
 */
#include "OculantCore/Time/DurationPhrase.h"
#include "support/Dates.h"

#include <gtest/gtest.h>

using namespace oculant;
using oculant::test::at;
using oculant::test::newYorkUS;
using DurationPhrase::Rejection;
using DurationPhrase::Result;
using RejectionKind = Rejection::Kind;

namespace {

// Berlin in June is UTC+2, which is why every offset in the 24-hour table is +02:00.
const Calendar berlinDE("Europe/Berlin", "de_DE");

// Result must support == so that EXPECT_EQ can compare kinds, amounts, deadlines and rejection
// details in one check.
struct Case {
    const char* phrase;
    Result expected;
};

// The phrase is printed in quotes on failure so that leading, trailing or doubled spaces stay
// visible.
void expectAll(const std::vector<Case>& cases, Date now, const Calendar& calendar) {
    for (const auto& c : cases)
        EXPECT_EQ(DurationPhrase::parse(c.phrase, now, calendar), c.expected) << '"' << c.phrase << '"';
}

} // namespace

// A leading "for", case and extra whitespace (the no-break space included) are ignored. Each
// number needs a unit, and units must run from hours down without repeats. A bare number is read
// as minutes only when it is the last term, comes right after hours and lies in 0...59: "1h 30" is
// 5400 s, "1h 90" is missingUnit. A fraction is allowed only in a single-term phrase, although
// "1.0h 10m" still combines. The total may reach exactly 168 h (604800 s); "100 hours 6000
// minutes" is 720000 s and so tooLong.
TEST(DurationPhrase, Durations) {
    const std::vector<Case> cases = {
        {"for 1h 30", Result::duration(5400)},
        {"1h30", Result::duration(5400)},
        {"FOR  45M", Result::duration(2700)},
        {"90 minutes", Result::duration(5400)},
        {"1 hour 30 minutes 15 seconds", Result::duration(5415)},
        {"2 hrs 5 secs", Result::duration(7205)},
        {"1.5h", Result::duration(5400)},
        {"1.5 hours", Result::duration(5400)},
        {"1.0h 10m", Result::duration(4200)},
        {"1h 0", Result::duration(3600)},
        {"1h\xC2\xA0" "30m", Result::duration(5400)}, // no-break space
        {"168h", Result::duration(604800)},
        {"168 hours", Result::duration(604800)},
        {"1h 90", Result::rejected(RejectionKind::missingUnit)},
        {"1m 30", Result::rejected(RejectionKind::missingUnit)},
        {"30", Result::rejected(RejectionKind::missingUnit)},
        {"2 30", Result::rejected(RejectionKind::missingUnit)},
        {"1h 30 5s", Result::rejected(RejectionKind::missingUnit)},
        {"1h 30.5", Result::rejected(RejectionKind::missingUnit)},
        {"30m 1h", Result::rejected(RejectionKind::unrecognized)},
        {"1h 2h", Result::rejected(RejectionKind::unrecognized)},
        {"1.5h 10m", Result::rejected(RejectionKind::unrecognized)},
        {"1h 1.5m", Result::rejected(RejectionKind::unrecognized)},
        {"5 min.", Result::rejected(RejectionKind::unrecognized)},
        {"for", Result::rejected(RejectionKind::unrecognized)},
        {"an hour", Result::rejected(RejectionKind::unrecognized)},
        {"2 days", Result::rejected(Rejection::unknownUnit("days"))},
        {"1h 2 weeks", Result::rejected(Rejection::unknownUnit("weeks"))},
        {"-5m", Result::rejected(RejectionKind::notPositive)},
        {"0m", Result::rejected(RejectionKind::notPositive)},
        {"0 minutes", Result::rejected(RejectionKind::notPositive)},
        {"169h", Result::rejected(RejectionKind::tooLong)},
        {"for 200h", Result::rejected(RejectionKind::tooLong)},
        {"87661h", Result::rejected(RejectionKind::tooLong)},
        {"100 hours 6000 minutes", Result::rejected(RejectionKind::tooLong)},
        {"", Result::rejected(RejectionKind::empty)},
        {" \t\n ", Result::rejected(RejectionKind::empty)},
    };
    expectAll(cases, at("2026-06-15T10:00:00-04:00"), newYorkUS);
}

// Here a time with am/pm, noon or midnight, or one that cannot be a 12-hour reading (17:30, 0:30),
// names the first such moment strictly after now, so "until 10am" at 10:00 gives tomorrow. A time
// that fits both readings (5:30, 12:30, 9, even 25) is ambiguousClock, and that check comes before
// alreadyPassed. With "today" a passed time is refused rather than moved to the next day.
// "midnight" names the start of a day, so "midnight today" has passed and plain "midnight" is
// tomorrow's 00:00.
TEST(DurationPhrase, DeadlinesOnATwelveHourLocale) {
    // Monday 2026-06-15, 10:00 in New York.
    const std::vector<Case> cases = {
        {"until noon", Result::deadline(at("2026-06-15T12:00:00-04:00"))},
        {"until 5pm", Result::deadline(at("2026-06-15T17:00:00-04:00"))},
        {"Until 5 P.M.", Result::deadline(at("2026-06-15T17:00:00-04:00"))},
        {"until 17:30", Result::deadline(at("2026-06-15T17:30:00-04:00"))},
        {"until 9:30am", Result::deadline(at("2026-06-16T09:30:00-04:00"))},
        {"until tomorrow 9:30am", Result::deadline(at("2026-06-16T09:30:00-04:00"))},
        {"until 9:30am tomorrow", Result::deadline(at("2026-06-16T09:30:00-04:00"))},
        {"until 9:30 am tomorrow", Result::deadline(at("2026-06-16T09:30:00-04:00"))},
        {"until 9:30 a.m. tomorrow", Result::deadline(at("2026-06-16T09:30:00-04:00"))},
        {"until tomorrow 5pm", Result::deadline(at("2026-06-16T17:00:00-04:00"))},
        {"until 11pm today", Result::deadline(at("2026-06-15T23:00:00-04:00"))},
        {"until midnight", Result::deadline(at("2026-06-16T00:00:00-04:00"))},
        {"until midnight today", Result::rejected(RejectionKind::alreadyPassed)},
        {"until 12am", Result::deadline(at("2026-06-16T00:00:00-04:00"))},
        {"until 12:30am", Result::deadline(at("2026-06-16T00:30:00-04:00"))},
        {"until 12pm", Result::deadline(at("2026-06-15T12:00:00-04:00"))},
        {"until 0:30", Result::deadline(at("2026-06-16T00:30:00-04:00"))},
        {"until 10am", Result::deadline(at("2026-06-16T10:00:00-04:00"))},
        {"until 10am today", Result::rejected(RejectionKind::alreadyPassed)},
        {"until 9:30 today", Result::rejected(RejectionKind::ambiguousClock)},
        {"until 9:30am today", Result::rejected(RejectionKind::alreadyPassed)},
        {"until 5:30", Result::rejected(RejectionKind::ambiguousClock)},
        {"until 12:30", Result::rejected(RejectionKind::ambiguousClock)},
        {"until 9", Result::rejected(RejectionKind::ambiguousClock)},
        {"until 25", Result::rejected(RejectionKind::ambiguousClock)},
        {"until 13pm", Result::rejected(RejectionKind::invalidClock)},
        {"until 0am", Result::rejected(RejectionKind::invalidClock)},
        {"until 9:75", Result::rejected(RejectionKind::invalidClock)},
        {"until 25:00", Result::rejected(RejectionKind::invalidClock)},
        {"until tomorrow", Result::rejected(RejectionKind::unrecognized)},
        {"until today tomorrow", Result::rejected(RejectionKind::unrecognized)},
        {"until 5p.m", Result::rejected(RejectionKind::unrecognized)},
        {"until 123", Result::rejected(RejectionKind::unrecognized)},
        {"until 9:300", Result::rejected(RejectionKind::unrecognized)},
        {"until 12 noon", Result::rejected(RejectionKind::unrecognized)},
        {"until", Result::rejected(RejectionKind::empty)},
        {"  UNTIL  ", Result::rejected(RejectionKind::empty)},
    };
    // Monday 10:00 EDT (UTC−4), the instant all the deadlines above are measured from.
    expectAll(cases, at("2026-06-15T10:00:00-04:00"), newYorkUS);
}

// On a 24-hour locale an hour and minutes are read as written. "5:30" has passed by 10:00 and
// moves to tomorrow, while "12:30" is still today. am/pm is still understood, a bare hour stays
// ambiguous, and 24:00 is out of range.
TEST(DurationPhrase, DeadlinesOnATwentyFourHourLocale) {
    const std::vector<Case> cases = {
        {"until 5:30", Result::deadline(at("2026-06-16T05:30:00+02:00"))},
        {"until 12:30", Result::deadline(at("2026-06-15T12:30:00+02:00"))},
        {"until 17:30 today", Result::deadline(at("2026-06-15T17:30:00+02:00"))},
        {"until 5pm", Result::deadline(at("2026-06-15T17:00:00+02:00"))},
        {"until 9", Result::rejected(RejectionKind::ambiguousClock)},
        {"until 24:00", Result::rejected(RejectionKind::invalidClock)},
    };
    expectAll(cases, at("2026-06-15T10:00:00+02:00"), berlinDE);
}

// A wall time in the spring gap moves forward to 03:00 EDT, the first moment after the gap. A wall
// time that repeats in the autumn names only its first, EDT occurrence. So from 01:45 EDT "until
// 1:30am" skips the later 01:30 EST and moves to the next day, and "today" at 01:10 EST is
// alreadyPassed. "midnight tomorrow" from March 7 is the start of March 8.
TEST(DurationPhrase, DeadlinesAcrossClockChanges) {
    // Each case carries its own now, because the gap and the repeated hour exist only around these
    // instants.
    struct TimedCase {
        const char* now;
        const char* phrase;
        Result expected;
    };
    const TimedCase cases[] = {
        // 2026-03-08: 02:00 EST becomes 03:00 EDT.
        {"2026-03-08T01:00:00-05:00", "until 2:30am", Result::deadline(at("2026-03-08T03:00:00-04:00"))},
        {"2026-03-08T01:00:00-05:00", "until 2:30am today", Result::deadline(at("2026-03-08T03:00:00-04:00"))},
        {"2026-03-07T12:00:00-05:00", "until 2:30am tomorrow", Result::deadline(at("2026-03-08T03:00:00-04:00"))},
        {"2026-03-07T12:00:00-05:00", "until midnight tomorrow", Result::deadline(at("2026-03-08T00:00:00-05:00"))},
        {"2026-03-07T09:00:00-05:00", "until 9am tomorrow", Result::deadline(at("2026-03-08T09:00:00-04:00"))},
        // 2026-11-01: 02:00 EDT becomes 01:00 EST; 01:30 names its first occurrence.
        {"2026-11-01T00:30:00-04:00", "until 1:30am", Result::deadline(at("2026-11-01T01:30:00-04:00"))},
        {"2026-10-31T12:00:00-04:00", "until 1:30am tomorrow", Result::deadline(at("2026-11-01T01:30:00-04:00"))},
        {"2026-11-01T01:10:00-05:00", "until 1:30am today", Result::rejected(RejectionKind::alreadyPassed)},
        {"2026-11-01T01:45:00-04:00", "until 1:30am", Result::deadline(at("2026-11-02T01:30:00-05:00"))},
        {"2026-10-31T09:00:00-04:00", "until 9am tomorrow", Result::deadline(at("2026-11-01T09:00:00-05:00"))},
    };
    for (const auto& c : cases)
        EXPECT_EQ(DurationPhrase::parse(c.phrase, at(c.now), newYorkUS), c.expected) << c.now << " " << c.phrase;
}

// The answer comes only from the calendar's locale: true for de_DE, en_GB and ja_JP, false for
// en_US and ko_KR, and false when no locale is given.
TEST(DurationPhrase, TwentyFourHourAnswerFollowsTheLocale) {
    const std::pair<std::optional<std::string>, bool> cases[] = {
        {"en_US", false}, {"de_DE", true}, {"en_GB", true}, {"ko_KR", false}, {"ja_JP", true}, {std::nullopt, false},
    };
    for (const auto& [locale, expected] : cases)
        EXPECT_EQ(DurationPhrase::uses24HourClock(Calendar("UTC", locale)), expected) << locale.value_or("none");
}

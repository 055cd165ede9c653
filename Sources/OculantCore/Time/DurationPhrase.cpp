/*
 * Turns a typed phrase into a positive duration, a future deadline or a named rejection. parse
 * lower-cases ASCII letters and joins words with single spaces. It then sends "until …" to
 * parseDeadline and anything else, with a leading "for " dropped, to parseDuration. parseDuration
 * tries durationtext's compact form first, then reads number-and-unit segments in hours, minutes,
 * seconds order. parseDeadline reads an optional today or tomorrow and a clock time, and finds the
 * time through the Calendar. Both bound their answer by maximumSeconds, and Result carries one of
 * the three outcomes, told apart by its kind.
 */
#include "OculantCore/Time/DurationPhrase.h"

#include "OculantCore/Holds/WakeError.h"
#include "OculantCore/Time/DurationText.h"
#include "OculantCore/Time/TimeInput.h"
#include "OculantPlatform/Foundation/Decimal.h"

#include <array>
#include <cmath>
#include <memory>
#include <ostream>
#include <unicode/udatpg.h>

namespace oculant::DurationPhrase {

namespace {

using Decimal::isDigit;
using RejectionKind = Rejection::Kind;

struct Unit {
    std::string_view word;
    int rank; // hours before minutes before seconds
    double seconds;
};

// A unit word outside this table is reported by name as unknownUnit.
constexpr std::array<Unit, 15> units{{
    {"h", 0, 3600},     {"hr", 0, 3600},    {"hrs", 0, 3600},   {"hour", 0, 3600},     {"hours", 0, 3600},
    {"m", 1, 60},       {"min", 1, 60},     {"mins", 1, 60},    {"minute", 1, 60},     {"minutes", 1, 60},
    {"s", 2, 1},        {"sec", 2, 1},      {"secs", 2, 1},     {"second", 2, 1},      {"seconds", 2, 1},
}};

const Unit* findUnit(std::string_view word) {
    for (const auto& unit : units)
        if (unit.word == word)
            return &unit;
    return nullptr;
}

// The six ASCII white-space characters.
bool isPatternSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

size_t skipSpaces(std::string_view text, size_t at) {
    while (at < text.size() && isPatternSpace(text[at]))
        ++at;
    return at;
}

size_t skipDigits(std::string_view text, size_t at) {
    while (at < text.size() && isDigit(text[at]))
        ++at;
    return at;
}

// One match of "^\s*(\d+(?:\.\d+)?)\s*([a-z]*)\s*" at the start of `text`.
struct Segment {
    std::string_view number;
    std::string_view unit;
    size_t length = 0;
};

std::optional<Segment> matchSegment(std::string_view text) {
    size_t at = skipSpaces(text, 0);
    const size_t numberStart = at;
    at = skipDigits(text, at);
    if (at == numberStart)
        return std::nullopt;
    // A fraction needs a digit after the point: in "1.h" the number is "1", the unit is empty and
    // the segment ends before the point.
    if (at + 1 < text.size() && text[at] == '.' && isDigit(text[at + 1]))
        at = skipDigits(text, at + 1);
    Segment segment;
    segment.number = text.substr(numberStart, at - numberStart);
    at = skipSpaces(text, at);
    const size_t unitStart = at;
    while (at < text.size() && text[at] >= 'a' && text[at] <= 'z')
        ++at;
    segment.unit = text.substr(unitStart, at - unitStart);
    segment.length = skipSpaces(text, at);
    return segment;
}

// One match of "^(\d{1,2})(?::(\d{2}))?(am|pm|a\.m\.|p\.m\.)?$" against the whole text.
struct ClockMatch {
    int hour = 0;
    std::optional<int> minute;
    std::optional<bool> afternoon; // the marker: false for am, true for pm
};

std::optional<ClockMatch> matchClock(std::string_view text) {
    const size_t hourEnd = skipDigits(text, 0);
    // One or two leading digits are required: "123" and ":30" are not clock times.
    if (hourEnd == 0 || hourEnd > 2)
        return std::nullopt;
    ClockMatch match;
    match.hour = *Decimal::parse<int>(text.substr(0, hourEnd));
    std::string_view rest = text.substr(hourEnd);
    // Minutes need exactly two digits after the colon: "5:3pm" leaves ":3pm" as the rest, which is
    // rejected.
    if (rest.size() >= 3 && rest[0] == ':' && isDigit(rest[1]) && isDigit(rest[2])) {
        match.minute = *Decimal::parse<int>(rest.substr(1, 2));
        rest.remove_prefix(3);
    }
    // Whatever follows must be a marker exactly, or nothing.
    if (rest == "am" || rest == "a.m.")
        match.afternoon = false;
    else if (rest == "pm" || rest == "p.m.")
        match.afternoon = true;
    else if (!rest.empty())
        return std::nullopt;
    return match;
}

// Hour and minute of a clock time.
struct ClockTime {
    int hour;
    int minute;
};

struct ClockParse {
    std::optional<ClockTime> time;
    Rejection rejection;
};

ClockParse clockRejected(RejectionKind kind) { return {std::nullopt, Rejection{kind, {}}}; }

ClockParse parseClockTime(std::string_view text, bool twentyFourHour) {
    if (text == "noon")
        return {ClockTime{12, 0}, {}};
    if (text == "midnight")
        return {ClockTime{0, 0}, {}};
    const auto match = matchClock(text);
    if (!match)
        return clockRejected(RejectionKind::unrecognized);
    // Minutes 60...99 pass matchClock but name no clock time.
    if (match->minute && *match->minute >= 60)
        return clockRejected(RejectionKind::invalidClock);
    if (match->afternoon) {
        // With a marker the hour must be 1...12; 12am is 0:00 and 12pm is 12:00, so 12:30am gives
        // 0:30 and 7pm gives 19:00.
        if (match->hour < 1 || match->hour > 12)
            return clockRejected(RejectionKind::invalidClock);
        const int hour = (match->hour == 12 ? 0 : match->hour) + (*match->afternoon ? 12 : 0);
        return {ClockTime{hour, match->minute.value_or(0)}, {}};
    }
    // A bare hour with neither minutes nor a marker, such as "7", is ambiguous in either clock.
    if (!match->minute)
        return clockRejected(RejectionKind::ambiguousClock);
    if (match->hour > 23)
        return clockRejected(RejectionKind::invalidClock);
    // In a 12-hour locale "7:30" could be either half of the day; hours 0 and 13...23 are
    // unambiguous and pass.
    if (!twentyFourHour && match->hour >= 1 && match->hour <= 12)
        return clockRejected(RejectionKind::ambiguousClock);
    return {ClockTime{match->hour, *match->minute}, {}};
}

Result bounded(double sum) {
    // Zero and negative sums are not positive, and NaN or infinite sums land here as well.
    if (!std::isfinite(sum) || !(sum > 0))
        return Result::rejected(RejectionKind::notPositive);
    if (sum > maximumSeconds)
        return Result::rejected(RejectionKind::tooLong);
    return Result::duration(sum);
}

Result parseDuration(std::string_view text) {
    // A leading minus is refused at once as not positive, not as unrecognized.
    if (!text.empty() && text.front() == '-')
        return Result::rejected(RejectionKind::notPositive);

    if (const auto compact = durationtext::matchCompactDuration(text)) {
        try {
            // The compact text goes whole to TimeInput::duration; when that throws, a number of
            // zero is reported as not positive and anything else as too long.
            return bounded(TimeInput::duration(text));
        } catch (const WakeError&) {
            const auto number = durationtext::readDecimal(compact->number);
            return Result::rejected(number && *number == 0 ? RejectionKind::notPositive : RejectionKind::tooLong);
        }
    }

    double sum = 0;
    int segments = 0;
    int previousRank = -1;
    std::string_view remaining = text;
    while (!remaining.empty()) {
        const auto segment = matchSegment(remaining);
        // Text that does not start with a number, once spaces are skipped, is unrecognized.
        if (!segment || segment->length == 0)
            return Result::rejected(RejectionKind::unrecognized);
        const auto number = durationtext::readDecimal(segment->number);
        if (!number)
            return Result::rejected(RejectionKind::unrecognized);
        remaining.remove_prefix(segment->length);
        ++segments;
        // 1.5 counts as fractional; 2.0 does not.
        const bool fractional = *number != std::round(*number);

        if (segment->unit.empty()) {
            // "1h 30": a bare number after hours counts as minutes.
            if (remaining.empty() && segments >= 2 && previousRank == 0 && !fractional && *number < 60)
                return bounded(sum + *number * 60);
            // Any other bare number, such as the 30 in "1m 30" or a trailing one after further
            // segments, lacks a unit.
            return Result::rejected(RejectionKind::missingUnit);
        }
        const Unit* unit = findUnit(segment->unit);
        if (unit == nullptr)
            return Result::rejected(Rejection::unknownUnit(std::string(segment->unit)));
        // Units must strictly descend and each may appear once: "30m 1h" and "1h 2h" are
        // unrecognized.
        if (unit->rank <= previousRank)
            return Result::rejected(RejectionKind::unrecognized);
        // A fractional number is allowed only when it is the phrase's only segment.
        if (fractional && !(segments == 1 && remaining.empty()))
            return Result::rejected(RejectionKind::unrecognized);
        sum += *number * unit->seconds;
        previousRank = unit->rank;
    }
    return bounded(sum);
}

Result parseDeadline(std::string_view text, Date now, const Calendar& calendar) {
    std::vector<std::string_view> words;
    for (size_t at = 0; at < text.size();) {
        // Splits on single spaces; parse has already collapsed white space, so no empty word is
        // kept.
        const size_t end = std::min(text.find(' ', at), text.size());
        if (end > at)
            words.push_back(text.substr(at, end - at));
        at = end + 1;
    }

    enum class Day { none, today, tomorrow };
    Day day = Day::none;
    if (!words.empty()) {
        // today or tomorrow may lead or trail the time, but only one of them is taken: "tomorrow
        // 9am" and "9am tomorrow" both work.
        if (words.front() == "today" || words.front() == "tomorrow") {
            day = words.front() == "today" ? Day::today : Day::tomorrow;
            words.erase(words.begin());
        } else if (words.back() == "today" || words.back() == "tomorrow") {
            day = words.back() == "today" ? Day::today : Day::tomorrow;
            words.pop_back();
        }
    }
    if (words.empty())
        return Result::rejected(day == Day::none ? RejectionKind::empty : RejectionKind::unrecognized);

    // Words are joined without spaces, so "7 pm" and "7:30 p.m." read as "7pm" and "7:30p.m.".
    std::string joined;
    for (const auto word : words)
        joined += word;
    const auto clock = parseClockTime(joined, uses24HourClock(calendar));
    if (!clock.time)
        return Result::rejected(clock.rejection);

    std::optional<Date> instant;
    if (day != Day::none) {
        // tomorrow is one calendar day after the start of today, not 24 hours after now.
        auto start = calendar.startOfDay(now);
        if (start && day == Day::tomorrow)
            start = calendar.addingDays(1, *start);
        if (!start)
            return Result::rejected(RejectionKind::invalidClock);
        // Searching from one second before the day's start lets midnight itself fall on that day;
        // a result that lands outside that day is rejected.
        instant = calendar.nextDate(start->adding(-1), clock.time->hour, clock.time->minute);
        if (!instant || !calendar.isDateInSameDay(*instant, *start))
            return Result::rejected(RejectionKind::invalidClock);
    } else {
        // Without a day word, the next occurrence after now is taken: today's if it is still
        // ahead, else tomorrow's.
        instant = calendar.nextDate(now, clock.time->hour, clock.time->minute);
        if (!instant)
            return Result::rejected(RejectionKind::invalidClock);
    }

    // With a day word the instant may already be behind now, as "today 9am" is at noon.
    if (!(*instant > now))
        return Result::rejected(RejectionKind::alreadyPassed);
    // Deadlines are bound by the same maximumSeconds as durations.
    if (instant->since(now) > maximumSeconds)
        return Result::rejected(RejectionKind::tooLong);
    return Result::deadline(*instant);
}

std::string_view kindName(RejectionKind kind) {
    switch (kind) {
    case RejectionKind::unknownUnit: return "unknownUnit";
    case RejectionKind::empty: return "empty";
    case RejectionKind::unrecognized: return "unrecognized";
    case RejectionKind::missingUnit: return "missingUnit";
    case RejectionKind::ambiguousClock: return "ambiguousClock";
    case RejectionKind::invalidClock: return "invalidClock";
    case RejectionKind::notPositive: return "notPositive";
    case RejectionKind::tooLong: return "tooLong";
    case RejectionKind::alreadyPassed: return "alreadyPassed";
    }
    // Reached only for a value outside the named enumerators.
    return "unknown";
}

} // namespace

Result Result::duration(double seconds) {
    Result result;
    result.m_kind = Kind::duration;
    result.m_seconds = seconds;
    return result;
}

Result Result::deadline(Date date) {
    Result result;
    result.m_kind = Kind::deadline;
    result.m_date = date;
    return result;
}

Result Result::rejected(Rejection rejection) {
    Result result;
    result.m_kind = Kind::rejected;
    result.m_rejection = std::move(rejection);
    return result;
}

// Results of different kinds never compare equal; within a kind only the field that kind uses is
// compared.
bool operator==(const Result& a, const Result& b) {
    if (a.m_kind != b.m_kind)
        return false;
    switch (a.m_kind) {
    case Result::Kind::duration: return a.m_seconds == b.m_seconds;
    case Result::Kind::deadline: return a.m_date == b.m_date;
    case Result::Kind::rejected: return a.m_rejection == b.m_rejection;
    }
    return false;
}

Result parse(std::string_view text, Date now, const Calendar& calendar) {
    std::string normalized;
    // ASCII capitals are lowered byte by byte; every other byte passes through unchanged.
    for (const auto word : durationtext::splitAtWhiteSpace(text)) {
        if (!normalized.empty())
            normalized += ' ';
        for (const char c : word)
            normalized += (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    }
    if (normalized.empty())
        return Result::rejected(RejectionKind::empty);

    const std::string_view phrase = normalized;
    if (phrase == "until" || phrase.starts_with("until ")) {
        // Both ends of the rest are trimmed, so "until" alone gives an empty rest and the empty
        // rejection.
        std::string_view rest = phrase.substr(5);
        while (!rest.empty() && rest.front() == ' ')
            rest.remove_prefix(1);
        while (!rest.empty() && rest.back() == ' ')
            rest.remove_suffix(1);
        return parseDeadline(rest, now, calendar);
    }
    // The "for " prefix is matched after normalizing, so "For 10m" becomes "10m".
    return parseDuration(phrase.starts_with("for ") ? phrase.substr(4) : phrase);
}

bool uses24HourClock(const Calendar& calendar) {
    // Without a locale, en_US's clock convention decides.
    const std::string locale = calendar.localeIdentifier().value_or("en_US");
    UErrorCode status = U_ZERO_ERROR;
    const std::unique_ptr<UDateTimePatternGenerator, void (*)(UDateTimePatternGenerator*)> generator(
        udatpg_open(locale.c_str(), &status), udatpg_close);
    // When ICU cannot answer, the 24-hour clock is assumed, which reads "7:30" as 07:30.
    if (U_FAILURE(status) || !generator)
        return true;
    UChar pattern[128];
    // The skeleton "j" asks for the locale's preferred hour format; an 'a' day-period field in the
    // resulting pattern marks a 12-hour clock.
    const int32_t length =
        udatpg_getBestPattern(generator.get(), u"j", 1, pattern, static_cast<int32_t>(std::size(pattern)), &status);
    if (U_FAILURE(status) || status == U_STRING_NOT_TERMINATED_WARNING || length <= 0)
        return true;
    return std::u16string_view(pattern, static_cast<size_t>(length)).find(u'a') == std::u16string_view::npos;
}

std::ostream& operator<<(std::ostream& out, const Rejection& rejection) {
    out << kindName(rejection.kind);
    // unknownUnit also prints the word, as in unknownUnit("days").
    if (rejection.kind == RejectionKind::unknownUnit)
        out << "(\"" << rejection.unit << "\")";
    return out;
}

std::ostream& operator<<(std::ostream& out, const Result& result) {
    switch (result.kind()) {
    case Result::Kind::duration: return out << "duration(" << result.seconds() << ")";
    case Result::Kind::deadline: return out << "deadline(" << result.date().iso8601() << ")";
    case Result::Kind::rejected: return out << "rejected(" << result.rejection() << ")";
    }
    return out;
}

} // namespace oculant::DurationPhrase

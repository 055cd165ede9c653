/*
 * Turns duration text into seconds or a deadline, and reports every refusal by throwing WakeError
 * with invalidDuration. duration accepts only the compact form, using the shared matcher, the
 * decimal reader and the hold-duration check. until reads a single clock time and asks the
 * calendar for the next matching instant. sessionDuration trims the text, tries the compact form
 * first and falls back to DurationPhrase::parse.
 */
#include "OculantCore/Time/TimeInput.h"

#include "OculantCore/Holds/Hold.h"
#include "OculantCore/Holds/WakeError.h"
#include "OculantCore/Time/DurationPhrase.h"
#include "OculantCore/Time/DurationText.h"
#include "OculantPlatform/Foundation/Decimal.h"

#include <algorithm>

namespace oculant::TimeInput {

namespace {

[[noreturn]] void refuse() { throw WakeError(WakeError::Code::invalidDuration); }

// One or two ASCII digits for the hour, exactly two for the minutes. A sign is not a digit:
// "7:+5" is refused.
std::optional<int> readClockPiece(std::string_view piece, size_t minimumLength, size_t maximumLength) {
    if (piece.size() < minimumLength || piece.size() > maximumLength)
        return std::nullopt;
    return Decimal::parse<int>(piece);
}

} // namespace

double duration(std::string_view text) {
    const auto compact = durationtext::matchCompactDuration(text);
    if (!compact)
        refuse();
    const auto number = durationtext::readDecimal(compact->number);
    if (!number)
        refuse();
    // Example: "1.5h" reads as 1.5, and 1.5 × 3600 gives 5400 seconds before the hold limit is
    // checked.
    const double seconds = *number * compact->unitSeconds;
    if (!isValidHoldDuration(seconds))
        refuse();
    return seconds;
}

Date until(std::string_view text, Date now, const Calendar& calendar) {
    const auto colon = text.find(':');
    // Exactly one colon is allowed, so "7:30:00" is refused here before any digits are read.
    if (colon == std::string_view::npos || text.find(':', colon + 1) != std::string_view::npos)
        refuse();
    const auto hour = readClockPiece(text.substr(0, colon), 1, 2);
    const auto minute = readClockPiece(text.substr(colon + 1), 2, 2);
    // Only hours 0 to 23 and minutes 0 to 59 reach the calendar. An empty answer from the calendar
    // is refused as well.
    if (!hour || !minute || *hour > 23 || *minute > 59)
        refuse();
    const auto deadline = calendar.nextDate(now, *hour, *minute);
    if (!deadline)
        refuse();
    return *deadline;
}

double sessionDuration(std::string_view text, Date now, const Calendar& calendar) {
    const std::string_view trimmed = durationtext::trimWhiteSpace(text);
    // Compact-looking text that duration refuses, such as a value beyond the hold duration limit,
    // is still passed to the phrase grammar rather than refused here.
    if (durationtext::matchCompactDuration(trimmed)) {
        try {
            return duration(trimmed);
        } catch (const WakeError&) {
            // Not a valid compact duration: the phrase grammar has the last word.
        }
    }
    const auto result = DurationPhrase::parse(trimmed, now, calendar);
    switch (result.kind()) {
    case DurationPhrase::Result::Kind::duration: return result.seconds();
    // A deadline phrase becomes its distance from the same now that the parser used.
    case DurationPhrase::Result::Kind::deadline: return result.date().since(now);
    case DurationPhrase::Result::Kind::rejected: break;
    }
    refuse();
}

} // namespace oculant::TimeInput

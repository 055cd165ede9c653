#pragma once

#include "OculantCore/Time/Calendar.h"
#include "OculantPlatform/Foundation/Date.h"

#include <iosfwd>
#include <string>
#include <string_view>

namespace oculant {

// The grammar of free duration phrases: "for 1h 30", "90 minutes", "until 5pm",
// "until tomorrow 9:30am". Pure functions of the text, `now` and a calendar.
namespace DurationPhrase {

// The longest duration, or distance to a deadline, a phrase may give: seven days.
inline constexpr double maximumSeconds = 604'800.0;

// Why a phrase was refused. Carries no message: callers of TimeInput see only
// WakeError::Code::invalidDuration.
struct Rejection {
    enum class Kind {
        unknownUnit,
        empty,
        unrecognized,
        missingUnit,
        ambiguousClock,
        invalidClock,
        notPositive,
        tooLong,
        alreadyPassed,
    };

    Kind kind = Kind::unrecognized;
    std::string unit; // the unit word that matched nothing; only for unknownUnit

    static Rejection unknownUnit(std::string word) { return {Kind::unknownUnit, std::move(word)}; }

    friend bool operator==(const Rejection&, const Rejection&) = default;
};

class Result {
public:
    enum class Kind { duration, deadline, rejected };

    static Result duration(double seconds);
    static Result deadline(Date date);
    static Result rejected(Rejection rejection);
    static Result rejected(Rejection::Kind kind) { return rejected(Rejection{kind, {}}); }

    Kind kind() const { return m_kind; }
    double seconds() const { return m_seconds; }              // for a duration
    Date date() const { return m_date; }                       // for a deadline
    const Rejection& rejection() const { return m_rejection; } // for a rejection

    friend bool operator==(const Result& a, const Result& b);

private:
    Kind m_kind = Kind::rejected;
    double m_seconds = 0;
    Date m_date;
    Rejection m_rejection;
};

// Parses a free phrase: "until …" gives a deadline, anything else (with or without a
// leading "for") a duration. Never throws.
Result parse(std::string_view text, Date now, const Calendar& calendar);

// Whether the calendar's locale (else "en_US") writes hours on a 24-hour clock: its best
// time pattern for the hour skeleton "j" has no day-period marker "a".
bool uses24HourClock(const Calendar& calendar);

std::ostream& operator<<(std::ostream& out, const Rejection& rejection);
std::ostream& operator<<(std::ostream& out, const Result& result);

} // namespace DurationPhrase

} // namespace oculant

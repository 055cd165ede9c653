#pragma once

#include <compare>
#include <optional>
#include <string>
#include <string_view>

namespace oculant {

// A wall-clock instant: seconds since 2001-01-01 00:00:00 UTC, kept as a double so that
// stored files round-trip bit for bit.
struct Date {
    double secondsSince2001 = 0;

    // Seconds between 1970-01-01 and 2001-01-01.
    static constexpr double unixEpochOffset = 978307200.0;

    static constexpr Date fromUnix(double secondsSince1970) { return Date{secondsSince1970 - unixEpochOffset}; }
    constexpr double unixSeconds() const { return secondsSince2001 + unixEpochOffset; }

    constexpr Date adding(double seconds) const { return Date{secondsSince2001 + seconds}; }
    constexpr double since(Date other) const { return secondsSince2001 - other.secondsSince2001; }

    // "2026-03-08T07:00:00Z": whole seconds, UTC (fractions are truncated toward the past).
    std::string iso8601() const;
    // Accepts "YYYY-MM-DDTHH:MM:SS[.fff](Z|±HH:MM)"; nothing else.
    static std::optional<Date> parseISO8601(std::string_view text);

    // The current wall-clock instant; engines never call this, callers pass `now` in.
    static Date systemNow();

    friend constexpr auto operator<=>(const Date&, const Date&) = default;
    friend constexpr bool operator==(const Date&, const Date&) = default;
};

// The widest a stored date may be from 2001 in either direction (about ±10,000 years): readers
// refuse dates beyond it, so nothing may compute one that would be written.
inline constexpr double maximumDateMagnitude = 3.2e11;
inline constexpr Date latestStoredDate{maximumDateMagnitude};

// Stored dates must be finite and within ±maximumDateMagnitude seconds of 2001.
bool isPlausibleDateValue(double secondsSince2001);

} // namespace oculant

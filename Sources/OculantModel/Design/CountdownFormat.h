#pragma once

#include "OculantModel/Design/CountdownSeconds.h"

#include <array>
#include <optional>
#include <string_view>

namespace oculant {

// How the menu-bar countdown is written: a duration in units, a duration as a clock, or the
// time of day the hold ends.
enum class CountdownFormat { compact, clock, endTime };

inline constexpr std::array<CountdownFormat, 3> allCountdownFormats{
    CountdownFormat::compact, CountdownFormat::clock, CountdownFormat::endTime};

std::string_view rawValue(CountdownFormat value);
// Matches the raw value exactly; any other text gives nothing.
std::optional<CountdownFormat> countdownFormatFrom(std::string_view rawValue);

// The picker titles: "Compact · 1h 30m", "Clock · 1:30:00", "End time".
std::string_view label(CountdownFormat format);
// The picker title showing how `seconds` changes the sample: compact gains "0s" with show,
// clock drops its seconds with hide.
std::string_view label(CountdownFormat format, CountdownSeconds seconds);

} // namespace oculant

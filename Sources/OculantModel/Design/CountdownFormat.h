#pragma once

#include "OculantModel/Design/CountdownHourCycle.h"
#include "OculantModel/Design/CountdownSeconds.h"
#include "OculantPlatform/Foundation/Date.h"

#include <array>
#include <optional>
#include <string>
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

class Calendar;

// The countdown text for a hold ending at `until`:
// - endTime: the time of day of `until` in `calendar`'s zone and the style of `localeIdentifier`
//   set to `hourCycle` (seconds only with `show`), with the abbreviated date in front when
//   `until` falls on another day than `now`;
// - compact with automatic seconds: the short time-left text ("1h 30m");
// - otherwise whole seconds left, rounded up: compact "1h 30m 0s", "1h 30m" (hidden seconds
//   round the minutes up again), clock "1:30:00", "59:01", "1:30". Past ends give the zero forms.
// Non-finite or far-off dates are clamped first, so any input gives a text. Pure; any thread.
std::string remaining(CountdownFormat format, Date until, Date now, CountdownSeconds seconds,
                      CountdownHourCycle hourCycle, const std::string& localeIdentifier, const Calendar& calendar);
// The first moment after `now` from which remaining(format, until, ·, seconds, ...) reads
// differently: the next whole second or minute left (or the remaining text's next unit), and
// for the end time the start of the day `until` falls on while that day is still to come. None
// while the text stays as it is whatever the clock says.
std::optional<Date> countdownChangesAt(CountdownFormat format, Date until, Date now, CountdownSeconds seconds,
                                       const Calendar& calendar);

} // namespace oculant

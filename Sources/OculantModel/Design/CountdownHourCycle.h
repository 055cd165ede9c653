#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace oculant {

// The clock of the end-time countdown: the locale's own, 12-hour or 24-hour.
enum class CountdownHourCycle { system, twelveHour, twentyFourHour };

inline constexpr std::array<CountdownHourCycle, 3> allCountdownHourCycles{
    CountdownHourCycle::system, CountdownHourCycle::twelveHour, CountdownHourCycle::twentyFourHour};

std::string_view rawValue(CountdownHourCycle value);
// Matches the raw value exactly; any other text gives nothing.
std::optional<CountdownHourCycle> countdownHourCycleFrom(std::string_view rawValue);

// The ICU locale identifier `localeIdentifier` set to the hour cycle: unchanged for `system`,
// with the keyword hours=h12 or hours=h23 otherwise ("de_DE" becomes "de_DE@hours=h12").
std::string locale(CountdownHourCycle hourCycle, const std::string& localeIdentifier);

} // namespace oculant

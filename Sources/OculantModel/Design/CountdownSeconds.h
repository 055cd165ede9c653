#pragma once

#include <array>
#include <optional>
#include <string_view>

namespace oculant {

// Whether the countdown shows seconds.
enum class CountdownSeconds { automatic, show, hide };

inline constexpr std::array<CountdownSeconds, 3> allCountdownSeconds{
    CountdownSeconds::automatic, CountdownSeconds::show, CountdownSeconds::hide};

std::string_view rawValue(CountdownSeconds value);
// Matches the raw value exactly; any other text gives nothing.
std::optional<CountdownSeconds> countdownSecondsFrom(std::string_view rawValue);

} // namespace oculant

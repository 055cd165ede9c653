#pragma once

#include <array>
#include <optional>
#include <string_view>

namespace oculant {

// The size of the countdown text beside the menu-bar glyph.
enum class CountdownTextSize { small, standard };

inline constexpr std::array<CountdownTextSize, 2> allCountdownTextSizes{CountdownTextSize::small,
                                                                        CountdownTextSize::standard};

std::string_view rawValue(CountdownTextSize value);
// Matches the raw value exactly; any other text gives nothing.
std::optional<CountdownTextSize> countdownTextSizeFrom(std::string_view rawValue);

} // namespace oculant

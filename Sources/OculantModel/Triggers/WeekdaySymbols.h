#pragma once

#include <array>
#include <optional>
#include <string>

namespace oculant {

// The calendar's weekday names of a locale, Sunday first (index 0 = weekday 1), as ICU gives
// them. No locale (or one ICU does not know) gives the root locale's names.
namespace WeekdaySymbols {

using Names = std::array<std::string, 7>;

Names shortNames(const std::optional<std::string>& localeIdentifier);
Names fullNames(const std::optional<std::string>& localeIdentifier);

} // namespace WeekdaySymbols

} // namespace oculant

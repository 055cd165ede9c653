#pragma once

#include "OculantPlatform/Foundation/JSON.h"

#include <array>
#include <optional>
#include <string_view>

namespace oculant {

// How lively the menu-bar glyph animates.
enum class Motion { subtle, lively, off };

inline constexpr std::array<Motion, 3> allMotions{Motion::subtle, Motion::lively, Motion::off};

// "subtle", "lively", "off".
std::string_view rawValue(Motion motion);
// Exactly the three raw values; anything else gives nothing.
std::optional<Motion> motionFrom(std::string_view rawValue);

// The raw value as a JSON string; any other string throws JSONDecodeError.
Motion decodeMotion(const JSON& value, std::string_view context = "motion");

} // namespace oculant

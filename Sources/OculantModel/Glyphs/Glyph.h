#pragma once

#include "OculantPlatform/Foundation/JSON.h"

#include <array>
#include <optional>
#include <string_view>

namespace oculant {

// The built-in menu-bar glyphs.
enum class Glyph { bugEyes, can, spiralEyes, catCans };

inline constexpr std::array<Glyph, 4> allGlyphs{Glyph::bugEyes, Glyph::can, Glyph::spiralEyes,
                                                Glyph::catCans};

// "bug-eyes", "can", "spiral-eyes", "cat-cans".
std::string_view rawValue(Glyph glyph);
// Exactly the four raw values (case-sensitive, not trimmed); anything else gives nothing.
std::optional<Glyph> glyphFrom(std::string_view rawValue);
// "Bug eyes", "Can", "Spiral eyes", "Cat cans".
std::string_view label(Glyph glyph);
// The frame a glyph shows when it does not animate: "on0" for bug-eyes and spiral-eyes, "on"
// for can and cat-cans. Every glyph's idle frame is "off".
std::string_view stillFrame(Glyph glyph);

// The raw value as a JSON string; any other string throws JSONDecodeError.
Glyph decodeGlyph(const JSON& value, std::string_view context = "glyph");

} // namespace oculant

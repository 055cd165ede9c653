#pragma once

#include "OculantServices/Glyphs/Motion.h"
#include "OculantPlatform/Foundation/JSON.h"

#include <array>
#include <optional>
#include <string_view>
#include <vector>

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

// The glyph's named frames in order, "off" (the idle frame) first.
const std::vector<std::string_view>& frames(Glyph glyph);
// How long the picker's looping preview takes for all frames: 0.75 s per frame.
double previewPeriod(Glyph glyph);

// The frame the status item shows `elapsed` seconds after its reference moment: "off" when not
// awake, the still frame without motion, else the glyph's animation. A negative or NaN elapsed
// counts as 0; any input gives a frame of the table.
std::string_view frame(Glyph glyph, bool awake, double elapsed, Motion motion, bool reduceMotion);
// Whether `frame` can change over time while awake.
bool animates(Glyph glyph, Motion motion, bool reduceMotion);
// The picker's looping preview: every frame of the table in turn, 0.75 s each; the still frame
// with Reduce Motion or a non-finite elapsed.
std::string_view previewFrame(Glyph glyph, double elapsed, bool reduceMotion);

// The raw value as a JSON string; any other string throws JSONDecodeError.
Glyph decodeGlyph(const JSON& value, std::string_view context = "glyph");

} // namespace oculant

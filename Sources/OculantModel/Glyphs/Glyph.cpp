/*
 * Maps each Glyph to its raw value, label and still frame, and decodes raw values from plain
 * strings or JSON.
 */
#include "OculantModel/Glyphs/Glyph.h"

#include "OculantPlatform/Foundation/RawValueTable.h"

namespace oculant {

namespace {
constexpr detail::RawValueTable<Glyph, 4> table{{"bug-eyes", "can", "spiral-eyes", "cat-cans"}};
constexpr std::array<std::string_view, 4> labels{"Bug eyes", "Can", "Spiral eyes", "Cat cans"};
// label and stillFrame index these arrays by the enum's numeric value, so each array must keep the
// enum's declaration order: bugEyes, can, spiralEyes, catCans.
constexpr std::array<std::string_view, 4> stillFrames{"on0", "on", "on0", "on"};
} // namespace

std::string_view rawValue(Glyph glyph) {
    return table.rawValue(glyph);
}

std::optional<Glyph> glyphFrom(std::string_view raw) {
    return table.from(raw);
}

std::string_view label(Glyph glyph) {
    return labels[static_cast<std::size_t>(glyph)];
}

std::string_view stillFrame(Glyph glyph) {
    return stillFrames[static_cast<std::size_t>(glyph)];
}

Glyph decodeGlyph(const JSON& value, std::string_view context) {
    // Parsing is left to glyphFrom, so an unknown string is rejected here exactly as it is there.
    return detail::decodeRawValue(value, context, glyphFrom);
}

} // namespace oculant

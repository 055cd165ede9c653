#pragma once

#include "OculantServices/Glyphs/CustomGlyph.h"
#include "OculantServices/Glyphs/Glyph.h"

#include <optional>
#include <string>

namespace oculant {

// What the status item shows for one animation frame: an imported glyph, whose image the
// caller has already loaded, or one frame of a built-in glyph.
struct MenuGlyphChoice {
    std::optional<CustomGlyph> custom; // set: show this imported glyph; `frame` is then empty
    Glyph glyph = Glyph::bugEyes;      // otherwise: this built-in glyph ...
    std::string frame;                 // ... at this frame

    friend bool operator==(const MenuGlyphChoice&, const MenuGlyphChoice&) = default;
};

} // namespace oculant

#pragma once

#include "OculantServices/Glyphs/GlyphImage.h"

#include <optional>
#include <string_view>

namespace oculant {

// Turns the bytes of a PNG file into a bitmap, for the model, which has no image toolkit of its
// own. Real: QtGlyphImageDecoder (OculantUI); no stand-in is needed, the toolkit is always
// there; fake: FakeGlyphImageDecoder (tests/support).
class GlyphImageDecoding {
public:
    virtual ~GlyphImageDecoding() = default;

    // The picture as premultiplied RGBA; nothing when the bytes are not a PNG that decodes.
    virtual std::optional<GlyphBitmap> decodePNG(std::string_view bytes) const = 0;
};

} // namespace oculant

#pragma once

#include "OculantServices/Glyphs/GlyphImageDecoding.h"

namespace oculant {

// Decodes PNG bytes with Qt's image reader.
class QtGlyphImageDecoder final : public GlyphImageDecoding {
public:
    std::optional<GlyphBitmap> decodePNG(std::string_view bytes) const override;
};

} // namespace oculant

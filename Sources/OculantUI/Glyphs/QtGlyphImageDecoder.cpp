/*
 * Decodes PNG bytes with Qt's reader into a premultiplied RGBA GlyphBitmap, or none.
 */
#include "OculantUI/Glyphs/QtGlyphImageDecoder.h"

#include "OculantUI/Glyphs/GlyphImageQt.h"

#include <QImage>

#include <limits>

namespace oculant {

std::optional<GlyphBitmap> QtGlyphImageDecoder::decodePNG(std::string_view bytes) const {
    QImage image;
    // loadFromData takes an int length, so longer input is refused before the cast could wrap.
    if (bytes.size() > static_cast<std::size_t>(std::numeric_limits<int>::max()) ||
        !image.loadFromData(reinterpret_cast<const uchar*>(bytes.data()), static_cast<int>(bytes.size()), "PNG"))
        return std::nullopt;
    return glyphBitmap(image);
}

} // namespace oculant

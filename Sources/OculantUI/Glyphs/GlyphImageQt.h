#pragma once

#include "OculantServices/Glyphs/GlyphImage.h"

#include <QColor>
#include <QIcon>
#include <QImage>

namespace oculant {

// A bitmap as a QImage of its own (premultiplied RGBA, deep copy).
QImage toQImage(const GlyphBitmap& bitmap);
// Any QImage as premultiplied RGBA.
GlyphBitmap glyphBitmap(const QImage& image);

// The picture as an icon with one pixmap per bitmap (the 2x one at device pixel ratio 2). A
// template is drawn in `tint`, keeping only its alpha; any other picture as it is.
QIcon glyphIcon(const GlyphImage& image, const QColor& tint);

} // namespace oculant

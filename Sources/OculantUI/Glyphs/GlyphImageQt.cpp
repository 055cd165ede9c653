/*
 * Converts between GlyphBitmap, whose pixels are packed premultiplied RGBA rows, and Qt images,
 * and builds an icon from a picture's bitmaps, tinting templates.
 */
#include "OculantUI/Glyphs/GlyphImageQt.h"

#include <QPainter>
#include <QPixmap>

#include <cstring>

namespace oculant {

QImage toQImage(const GlyphBitmap& bitmap) {
    if (!bitmap.isValid())
        return {};
    QImage image(bitmap.width, bitmap.height, QImage::Format_RGBA8888_Premultiplied);
    if (image.isNull())
        return {};
    // Copying row by row goes through scanLine, so the copy never depends on the QImage's own row
    // stride.
    const auto rowBytes = static_cast<std::size_t>(bitmap.width) * 4;
    for (int y = 0; y < bitmap.height; ++y)
        std::memcpy(image.scanLine(y), bitmap.pixels.data() + static_cast<std::size_t>(y) * rowBytes, rowBytes);
    return image;
}

GlyphBitmap glyphBitmap(const QImage& image) {
    // Every source format ends up in the same byte order that toQImage reads back.
    const QImage converted = image.convertToFormat(QImage::Format_RGBA8888_Premultiplied);
    GlyphBitmap bitmap{converted.width(), converted.height(), {}};
    bitmap.pixels.resize(bitmap.byteCount());
    const auto rowBytes = static_cast<std::size_t>(bitmap.width) * 4;
    for (int y = 0; y < bitmap.height; ++y)
        std::memcpy(bitmap.pixels.data() + static_cast<std::size_t>(y) * rowBytes, converted.constScanLine(y), rowBytes);
    return bitmap;
}

QIcon glyphIcon(const GlyphImage& image, const QColor& tint) {
    QIcon icon;
    for (const GlyphBitmap& bitmap : image.representations) {
        QImage picture = toQImage(bitmap);
        if (picture.isNull())
            continue;
        if (image.isTemplate) {
            QPainter painter(&picture);
            // SourceIn keeps each pixel's alpha and replaces its colour with the tint, so a
            // template becomes a silhouette in `tint`.
            painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
            painter.fillRect(picture.rect(), tint);
        }
        QPixmap pixmap = QPixmap::fromImage(picture);
        // A bitmap twice pointWidth pixels wide gets ratio 2, so Qt picks it on high-density
        // screens.
        pixmap.setDevicePixelRatio(static_cast<double>(bitmap.width) / GlyphImage::pointWidth);
        icon.addPixmap(pixmap);
    }
    return icon;
}

} // namespace oculant

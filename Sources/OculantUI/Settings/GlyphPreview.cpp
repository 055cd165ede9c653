/*
 * Turns a glyph image into the fixed 32 × 30 pixmap the settings pages show, tinting template
 * glyphs, and provides a label of that size showing such a pixmap or nothing.
 */
#include "OculantUI/Settings/GlyphPreview.h"

#include "OculantUI/Glyphs/GlyphImageQt.h"

#include <QPainter>

namespace oculant {

QPixmap glyphPreview(const GlyphImage& image, const QColor& tint) {
    if (image.representations.empty())
        return {};
    QImage picture = toQImage(image.representations.back()).convertToFormat(QImage::Format_ARGB32_Premultiplied);
    if (image.isTemplate) {
        QPainter painter(&picture);
        // SourceIn keeps each pixel's alpha but replaces its colour with the tint.
        painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
        painter.fillRect(picture.rect(), tint);
    }
    return QPixmap::fromImage(picture.scaled(32, 30, Qt::IgnoreAspectRatio, Qt::FastTransformation));
}

GlyphPreviewLabel::GlyphPreviewLabel(QWidget* parent) : QLabel(parent) {
    setFixedSize(32, 30);
    setAccessibleName(QString());
}

void GlyphPreviewLabel::showPreview(const std::optional<QPixmap>& picture) {
    if (picture)
        setPixmap(*picture);
    else
        clear();
}

} // namespace oculant

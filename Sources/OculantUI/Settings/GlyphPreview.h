#pragma once

#include "OculantServices/Glyphs/GlyphImage.h"

#include <QColor>
#include <QLabel>
#include <QPixmap>

#include <optional>

namespace oculant {

// A glyph's picture as the settings pages show it: 32 × 30, scaled without interpolation so the
// pixels stay sharp, a template drawn in `tint`.
QPixmap glyphPreview(const GlyphImage& image, const QColor& tint);

// The 32 × 30 place of such a picture; empty when there is none.
class GlyphPreviewLabel final : public QLabel {
public:
    explicit GlyphPreviewLabel(QWidget* parent = nullptr);
    void showPreview(const std::optional<QPixmap>& picture);
};

} // namespace oculant

#pragma once

#include "OculantUI/Design/DesignPalette.h"
#include "OculantUI/Design/PaletteFollowing.h"

#include <QApplication>
#include <QColor>
#include <QPalette>
#include <QStyle>

#include <algorithm>
#include <cmath>

namespace oculant::test {

// The application palette for one test, put back afterwards.
class ScopedAppPalette {
  public:
    explicit ScopedAppPalette(const QPalette& palette) : m_saved(QApplication::palette()) {
        QApplication::setPalette(palette);
    }
    ~ScopedAppPalette() { QApplication::setPalette(m_saved); }
    ScopedAppPalette(const ScopedAppPalette&) = delete;
    ScopedAppPalette& operator=(const ScopedAppPalette&) = delete;

  private:
    QPalette m_saved;
};

// Increased contrast for one test, as the desktop would ask for it, normal again afterwards.
class ScopedIncreasedContrast {
  public:
    explicit ScopedIncreasedContrast(bool increased) {
        ApplicationAppearance::setIncreasedContrast(increased);
        reapplyPalette();
    }
    ~ScopedIncreasedContrast() {
        ApplicationAppearance::setIncreasedContrast(false);
        reapplyPalette();
    }
    ScopedIncreasedContrast(const ScopedIncreasedContrast&) = delete;
    ScopedIncreasedContrast& operator=(const ScopedIncreasedContrast&) = delete;
};

// A desktop's light palette: the style's own.
inline QPalette lightAppPalette() {
    return QApplication::style()->standardPalette();
}

// A desktop's dark palette: dark window and buttons, light text, its disabled texts grey, as
// Qt derives them from those two colours.
inline QPalette darkAppPalette() {
    return QPalette(QColor(0x3A, 0x38, 0x34), QColor(0x2B, 0x29, 0x25));
}

// The WCAG contrast ratio of `text` drawn over the opaque `background` (1 to 21).
inline double contrastRatio(const QColor& text, const QColor& background) {
    const auto channel = [](double value) {
        return value <= 0.03928 ? value / 12.92 : std::pow((value + 0.055) / 1.055, 2.4);
    };
    const auto luminance = [&](const QColor& colour) {
        return 0.2126 * channel(colour.redF()) + 0.7152 * channel(colour.greenF()) +
               0.0722 * channel(colour.blueF());
    };
    const QColor back = background.toRgb();
    const QColor front = text.toRgb();
    const double alpha = front.alphaF();
    const QColor shown =
        QColor::fromRgbF(static_cast<float>(front.redF() * alpha + back.redF() * (1 - alpha)),
                         static_cast<float>(front.greenF() * alpha + back.greenF() * (1 - alpha)),
                         static_cast<float>(front.blueF() * alpha + back.blueF() * (1 - alpha)));
    const double a = luminance(shown), b = luminance(back);
    return (std::max(a, b) + 0.05) / (std::min(a, b) + 0.05);
}

} // namespace oculant::test

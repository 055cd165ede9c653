/*
 * Implements colour tokens and the appearance they are resolved against. A DesignColor holds
 * either four fixed colours or a system palette role, and it picks one on every resolve call, with
 * no caching. ApplicationAppearance derives "dark" from the current application palette and
 * "increased contrast" from a process-wide flag that setIncreasedContrast writes. Each
 * DesignPalette function builds its token once in a function-local static and returns a reference
 * to it.
 */
#include "OculantUI/Design/DesignPalette.h"

#include <QGuiApplication>

#include <atomic>

namespace oculant {

namespace {

// 0xRRGGBB, opaque.
QColor rgb(QRgb value) {
    // QColor::fromRgb with a QRgb ignores the alpha byte, so 0xRRGGBB gives an opaque colour.
    return QColor::fromRgb(value);
}

// sRGB with alpha, components 0...1.
QColor rgba(double red, double green, double blue, double alpha) {
    return QColor::fromRgbF(static_cast<float>(red), static_cast<float>(green), static_cast<float>(blue),
                            static_cast<float>(alpha));
}

} // namespace

const ApplicationAppearance& ApplicationAppearance::shared() {
    // Function-local static: initialised once, on first call, with thread-safe initialisation
    // guaranteed by the language.
    static const ApplicationAppearance appearance;
    return appearance;
}

namespace {
// Relaxed ordering is enough because the flag is the only shared value; no other data is published
// with it.
std::atomic<bool> desktopIncreasedContrast{false};
} // namespace

Appearance ApplicationAppearance::current() const {
    const QPalette palette = QGuiApplication::palette();
    // A light-on-dark palette, for instance window text lightness 230 against a window lightness
    // of 40, counts as dark; equal lightness counts as light.
    return Appearance{palette.color(QPalette::WindowText).lightness() >
                          palette.color(QPalette::Window).lightness(),
                      desktopIncreasedContrast.load(std::memory_order_relaxed)};
}

void ApplicationAppearance::setIncreasedContrast(bool increased) {
    desktopIncreasedContrast.store(increased, std::memory_order_relaxed);
}

DesignColor::DesignColor(QColor light, QColor dark, std::optional<QColor> contrastLight,
                         std::optional<QColor> contrastDark)
    : m_value(Values{light, dark, contrastLight.value_or(light), contrastDark.value_or(dark)}) {}

DesignColor::DesignColor(QPalette::ColorRole systemRole) : m_value(systemRole) {}

QColor DesignColor::resolve(Appearance appearance) const {
    // A system role ignores the appearance entirely and reads the live application palette.
    if (const auto* role = std::get_if<QPalette::ColorRole>(&m_value))
        return QGuiApplication::palette().color(*role);
    const Values& values = std::get<Values>(m_value);
    if (appearance.dark)
        return appearance.increasedContrast ? values.contrastDark : values.dark;
    return appearance.increasedContrast ? values.contrastLight : values.light;
}

QColor DesignColor::resolve(const AppearanceSource& source) const {
    return resolve(source.current());
}

namespace DesignPalette {

const DesignColor& bg() {
    static const DesignColor color(rgb(0xF8F5EA), rgb(0x211F1A));
    return color;
}
const DesignColor& surface() {
    static const DesignColor color(rgb(0xFFFCF3), rgb(0x2D2922));
    return color;
}
const DesignColor& ink() {
    static const DesignColor color(rgb(0x29251C), rgb(0xFFF9E8));
    return color;
}
const DesignColor& ink2() {
    static const DesignColor color(rgb(0x645D4B), rgb(0xC5BBA5), rgb(0x3A352A), rgb(0xE5DDCC));
    return color;
}
const DesignColor& hair() {
    // Under increased contrast the hairline alpha rises, for example from 0.12 to 0.45 on light.
    static const DesignColor color(rgba(0, 0, 0, 0.12), rgba(1, 1, 1, 0.14), rgba(0, 0, 0, 0.45), rgba(1, 1, 1, 0.50));
    return color;
}
const DesignColor& hair2() {
    static const DesignColor color(rgba(0, 0, 0, 0.07), rgba(1, 1, 1, 0.08), rgba(0, 0, 0, 0.30), rgba(1, 1, 1, 0.34));
    return color;
}
const DesignColor& frame() {
    static const DesignColor color(rgb(0x8C8471), rgb(0x8A816F), rgb(0x5E5746), rgb(0xB3AA96));
    return color;
}
const DesignColor& orange() {
    static const DesignColor color(rgb(0xE37512), rgb(0xF19A4B));
    return color;
}
const DesignColor& danger() {
    static const DesignColor color(rgb(0xD70015), rgb(0xFF564C));
    return color;
}
const DesignColor& sideSelection() {
    // Identical in light and dark, so this token does not vary with the appearance.
    static const DesignColor color(rgb(0xB91C27), rgb(0xB91C27));
    return color;
}
const DesignColor& sideBase() {
    static const DesignColor color(QPalette::Window);
    return color;
}
const DesignColor& sideInk() {
    static const DesignColor color(QPalette::WindowText);
    return color;
}


// These are contrast ratios: 3.0 means 3:1, and 4.5 means 4.5:1.
double borderContrast(Appearance appearance) { return appearance.increasedContrast ? 4.5 : 3.0; }

} // namespace DesignPalette

} // namespace oculant

#include "OculantUI/Settings/SettingsTheme.h"

#include <QApplication>
#include <QEvent>

#include <algorithm>
#include <iterator>

namespace oculant {

const DesignColor& SettingsTheme::control() { return DesignPalette::ink(); }

namespace {

QFont inPixels(QFont font, double size) {
    font.setPixelSize(std::max(1, qRound(size)));
    return font;
}

} // namespace

QFont SettingsTheme::sans(double size, DesignFont::Weight weight) {
    return inPixels(DesignFont::sans(size, weight), size);
}
QFont SettingsTheme::heading(double size) { return inPixels(DesignFont::heading(size), size); }
QFont SettingsTheme::mono(double size) { return inPixels(DesignFont::mono(size), size); }
QFont SettingsTheme::wordmark(double size) { return inPixels(DesignFont::wordmark(size), size); }

namespace {

// How much of the enabled colour a disabled control keeps; the rest is its background.
constexpr float disabledColorStrength = 0.4f;

// The text roles in `color`, faded while disabled, and the application's placeholder text too.
// The fill of fields and check boxes is the application's; where its palette has no disabled
// fill of its own, the active one faded.
void applyTextColor(QWidget& widget, const DesignColor& color) {
    const QColor shown = color.resolve();
    const QColor background = DesignPalette::surface().resolve();
    const QPalette application = QApplication::palette();
    QPalette palette = widget.palette();
    SettingsTheme::setRole(palette, QPalette::WindowText, shown, background);
    SettingsTheme::setRole(palette, QPalette::Text, shown, background);
    palette.setColor(QPalette::Disabled, QPalette::PlaceholderText,
                     SettingsTheme::disabledColor(application.color(QPalette::Active, QPalette::PlaceholderText),
                                                  background));
    const QColor base = application.color(QPalette::Active, QPalette::Base);
    const QColor disabledBase = application.color(QPalette::Disabled, QPalette::Base);
    palette.setColor(QPalette::Disabled, QPalette::Base,
                     disabledBase != base ? disabledBase : SettingsTheme::disabledColor(base, background));
    widget.setPalette(palette);
}

} // namespace

QColor SettingsTheme::disabledColor(const QColor& color, const QColor& background) {
    const QColor from = color.toRgb();
    const QColor to = background.toRgb();
    const auto mix = [](float enabled, float behind) { return enabled * disabledColorStrength + behind * (1 - disabledColorStrength); };
    return QColor::fromRgbF(mix(from.redF(), to.redF()), mix(from.greenF(), to.greenF()),
                            mix(from.blueF(), to.blueF()), from.alphaF());
}

void SettingsTheme::setRole(QPalette& palette, QPalette::ColorRole role, const QColor& color,
                            const QColor& background) {
    palette.setColor(QPalette::Active, role, color);
    palette.setColor(QPalette::Inactive, role, color);
    palette.setColor(QPalette::Disabled, role, disabledColor(color, background));
}

void SettingsTheme::setTextColor(QWidget& widget, const DesignColor& color) {
    oculant::followPalette(widget, "settingsTextColor", [&color](QWidget& target) { applyTextColor(target, color); });
}

SettingsText::SettingsText(const QString& text, const QFont& font, const DesignColor& color, QWidget* parent)
    : QLabel(parent) {
    // Labels, rule names and messages come from users and files: never rich text.
    setTextFormat(Qt::PlainText);
    // The policy before the wrapping, which adds height-for-width to it: without that flag
    // layouts take the label's size hint, a narrow block of several lines.
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Minimum);
    setWordWrap(true);
    setFont(font);
    setText(text);
    SettingsTheme::setTextColor(*this, color);
}

int SettingsText::heightForWidth(int width) const {
    for (const KnownHeight& known : m_heights)
        if (known.width == width && known.wordWrap == wordWrap() && known.text == text())
            return known.height;
    const int height = QLabel::heightForWidth(width);
    m_newestHeight = (m_newestHeight + 1) % static_cast<int>(std::size(m_heights));
    m_heights[m_newestHeight] = {width, height, text(), wordWrap()};
    return height;
}

void SettingsText::changeEvent(QEvent* event) {
    switch (event->type()) {
    case QEvent::FontChange:
    case QEvent::StyleChange:
    case QEvent::ContentsRectChange:
    case QEvent::LayoutDirectionChange:
        for (KnownHeight& known : m_heights)
            known = {};
        break;
    default:
        break;
    }
    QLabel::changeEvent(event);
}

} // namespace oculant

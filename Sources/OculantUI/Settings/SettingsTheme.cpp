#include "OculantUI/Settings/SettingsTheme.h"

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

void SettingsTheme::setTextColor(QWidget& widget, const DesignColor& color) {
    QPalette palette = widget.palette();
    palette.setColor(QPalette::WindowText, color.resolve());
    palette.setColor(QPalette::Text, color.resolve());
    widget.setPalette(palette);
}

SettingsText::SettingsText(const QString& text, const QFont& font, const DesignColor& color, QWidget* parent)
    : QLabel(parent), m_color(&color) {
    // Labels, rule names and messages come from users and files: never rich text.
    setTextFormat(Qt::PlainText);
    setWordWrap(true);
    setFont(font);
    setText(text);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Minimum);
    SettingsTheme::setTextColor(*this, *m_color);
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
    if (event->type() == QEvent::ApplicationPaletteChange)
        SettingsTheme::setTextColor(*this, *m_color);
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

#include "OculantUI/Settings/SettingsTheme.h"

#include <QEvent>

namespace oculant {

const DesignColor& SettingsTheme::control() { return DesignPalette::ink(); }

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

void SettingsText::changeEvent(QEvent* event) {
    if (event->type() == QEvent::ApplicationPaletteChange)
        SettingsTheme::setTextColor(*this, *m_color);
    QLabel::changeEvent(event);
}

} // namespace oculant

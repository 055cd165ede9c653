#include "OculantUI/Settings/SettingsTheme.h"
#include "OculantUI/Settings/SettingsNote.h"

#include "OculantUI/Design/DesignFont.h"
#include "OculantUI/Design/DesignPalette.h"

namespace oculant {

SettingsNote::SettingsNote(const QString& text, const DesignColor& tone, QWidget* parent)
    : SettingsText(text, SettingsTheme::sans(11.5, DesignFont::Weight::regular), tone, parent) {
    setObjectName(QStringLiteral("settingsNote"));
    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Minimum);
    policy.setHeightForWidth(true); // it wraps
    setSizePolicy(policy);
}

SettingsNote* SettingsNote::danger(const QString& objectName, QWidget* parent) {
    auto* note = new SettingsNote(QString(), DesignPalette::danger(), parent);
    note->setObjectName(objectName);
    note->hide();
    return note;
}

void SettingsNote::showText(const std::optional<std::string>& text) {
    if (text && this->text() != QString::fromStdString(*text))
        setText(QString::fromStdString(*text));
    setVisible(text.has_value());
}

} // namespace oculant

/*
 * Implements a wrapping status line in a caller-chosen tone. showText sets the text only when it
 * differs and hides the note when given nothing. After keepSpaceOnceShown, the first text shown
 * switches the note to keep its height while hidden.
 */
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
    // An absent text leaves the previous text in place. A hidden note that retains its size
    // therefore keeps the height of what it last said.
    if (text && this->text() != QString::fromStdString(*text))
        setText(QString::fromStdString(*text));
    // Hidden with its last text, the note keeps that text's height.
    if (text && m_keepsSpace && !sizePolicy().retainSizeWhenHidden()) {
        QSizePolicy policy = sizePolicy();
        policy.setRetainSizeWhenHidden(true);
        setSizePolicy(policy);
    }
    // With retainSizeWhenHidden set, hiding the note leaves a blank of the same height in its
    // layout.
    setVisible(text.has_value());
}

void SettingsNote::keepSpaceOnceShown() {
    m_keepsSpace = true;
}

} // namespace oculant

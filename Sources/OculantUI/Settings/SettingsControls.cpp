#include "OculantUI/Settings/SettingsControls.h"

#include "OculantUI/Design/DesignFont.h"
#include "OculantUI/Design/DesignPalette.h"
#include "OculantUI/Settings/SettingsTheme.h"

#include <QDialog>

namespace oculant {

QPushButton* settingsButton(const QString& title, bool prominent, const QString& objectName, QWidget* parent) {
    auto* button = new QPushButton(parent);
    // No mnemonics: "&" in a title is shown as it is.
    QString shown = title;
    shown.replace(QLatin1Char('&'), QLatin1String("&&"));
    button->setText(shown);
    button->setObjectName(objectName);
    button->setFont(SettingsTheme::sans(13, prominent ? DesignFont::Weight::semibold : DesignFont::Weight::regular));
    button->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    button->setProperty("prominent", prominent);
    QPalette palette = button->palette();
    const QColor tint = SettingsTheme::control().resolve();
    if (prominent) {
        palette.setColor(QPalette::Button, tint);
        palette.setColor(QPalette::ButtonText, DesignPalette::surface().resolve());
    } else {
        palette.setColor(QPalette::ButtonText, tint);
    }
    button->setPalette(palette);
    return button;
}

void openSheet(QDialog* sheet, const std::function<void(QDialog*)>& presentSheet, QWidget* owner) {
    if (presentSheet) {
        presentSheet(sheet);
        return;
    }
    sheet->setParent(owner->window(), sheet->windowFlags() | Qt::Dialog);
    sheet->open();
}

void discardWidget(QWidget* widget) {
    if (!widget)
        return;
    widget->hide();
    widget->setParent(nullptr);
    widget->deleteLater();
}

} // namespace oculant

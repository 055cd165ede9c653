#include "OculantUI/Settings/SettingsControls.h"

#include "OculantUI/Design/DesignFont.h"
#include "OculantUI/Design/DesignPalette.h"
#include "OculantUI/Settings/SettingsTheme.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QLineEdit>
#include <QSpinBox>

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

QCheckBox* settingsSwitch(const QString& name, const QString& objectName, QWidget* parent) {
    auto* control = new QCheckBox(parent);
    control->setObjectName(objectName);
    control->setAccessibleName(name);
    control->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    return control;
}

QCheckBox* labelledSwitch(const QString& title, const QString& objectName, QWidget* parent) {
    auto* control = new QCheckBox(title, parent);
    control->setObjectName(objectName);
    return control;
}

void showSwitch(QAbstractButton* control, bool on, bool enabled) {
    showQuietly(control, [&](QAbstractButton* quiet) { quiet->setChecked(on); });
    control->setEnabled(enabled);
}

QComboBox* settingsPicker(const QString& name, const QString& objectName, QWidget* parent) {
    auto* control = new QComboBox(parent);
    control->setObjectName(objectName);
    control->setAccessibleName(name);
    control->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    control->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    control->setFont(SettingsTheme::sans(13));
    return control;
}

void showPicker(QComboBox* control, const std::vector<std::string>& titles, std::optional<std::size_t> selected,
                bool enabled) {
    showQuietly(control, [&](QComboBox* quiet) {
        bool same = static_cast<std::size_t>(quiet->count()) == titles.size();
        for (std::size_t index = 0; same && index < titles.size(); ++index)
            same = quiet->itemText(static_cast<int>(index)) == QString::fromStdString(titles[index]);
        if (!same) {
            quiet->clear();
            for (const auto& title : titles)
                quiet->addItem(QString::fromStdString(title));
        }
        quiet->setCurrentIndex(selected ? static_cast<int>(*selected) : -1);
    });
    control->setEnabled(enabled);
}

void showIndex(QComboBox* control, int index) {
    showQuietly(control, [index](QComboBox* quiet) { quiet->setCurrentIndex(index); });
}

QComboBox* sheetPicker(const QString& name, const QString& objectName, std::initializer_list<QString> rows,
                       QWidget* parent) {
    auto* control = new QComboBox(parent);
    control->setObjectName(objectName);
    control->setAccessibleName(name);
    for (const QString& row : rows)
        control->addItem(row);
    return control;
}

QLineEdit* sheetField(const QString& name, const QString& objectName, QWidget* parent) {
    auto* control = new QLineEdit(parent);
    control->setObjectName(objectName);
    control->setPlaceholderText(name);
    control->setAccessibleName(name);
    return control;
}

QPushButton* sheetButton(const QString& title, const QString& objectName, QWidget* parent) {
    auto* button = new QPushButton(title, parent);
    button->setObjectName(objectName);
    button->setAutoDefault(false);
    return button;
}

void showText(QLineEdit* control, const QString& text) {
    if (control->text() != text)
        showQuietly(control, [&text](QLineEdit* quiet) { quiet->setText(text); });
}

void showValue(QSpinBox* control, int value) {
    showQuietly(control, [value](QSpinBox* quiet) { quiet->setValue(value); });
}

void discardWidget(QWidget* widget) {
    if (!widget)
        return;
    widget->hide();
    widget->setParent(nullptr);
    widget->deleteLater();
}

} // namespace oculant

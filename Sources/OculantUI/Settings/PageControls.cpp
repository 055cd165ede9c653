/*
 * Makes and updates the switches and pop-up pickers of the settings pages. The show functions
 * write a stored value while a QSignalBlocker holds the control's signals, so showing a value
 * never reaches the handlers that save one.
 */
#include "OculantUI/Settings/PageControls.h"

#include "OculantUI/Design/DesignFont.h"
#include "OculantUI/Settings/SettingsTheme.h"

#include <QCheckBox>
#include <QComboBox>
#include <QSignalBlocker>

namespace oculant {

QCheckBox* pageSwitch(const QString& name, const QString& hint, const QString& objectName) {
    auto* control = new QCheckBox;
    control->setObjectName(objectName);
    control->setAccessibleName(name);
    // The accessible description is set only for a non-empty hint; the tooltip is set either way,
    // and an empty hint leaves no tooltip.
    if (!hint.isEmpty())
        control->setAccessibleDescription(hint);
    control->setToolTip(hint);
    control->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    return control;
}

void showSwitch(QCheckBox& control, bool on, bool enabled) {
    const QSignalBlocker quiet(control);
    // setChecked is called only when the state differs.
    if (control.isChecked() != on)
        control.setChecked(on);
    control.setEnabled(enabled);
}

QComboBox* pagePicker(const QString& name, const QString& objectName) {
    auto* control = new QComboBox;
    control->setObjectName(objectName);
    control->setAccessibleName(name);
    control->setFont(SettingsTheme::sans(13, DesignFont::Weight::regular));
    control->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    control->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    return control;
}

void showPicker(QComboBox& control, const std::vector<std::string>& titles, std::optional<std::size_t> selected,
                bool enabled) {
    const QSignalBlocker quiet(control);
    // The item texts are compared one by one. The list is cleared and refilled only when the count
    // or any title differs, so an unchanged list keeps its items.
    bool same = control.count() == static_cast<int>(titles.size());
    for (std::size_t index = 0; same && index < titles.size(); ++index)
        same = control.itemText(static_cast<int>(index)).toStdString() == titles[index];
    if (!same) {
        control.clear();
        for (const auto& title : titles)
            control.addItem(QString::fromStdString(title));
    }
    // No selection (nullopt) becomes index -1, which shows the picker with no current item.
    control.setCurrentIndex(selected ? static_cast<int>(*selected) : -1);
    control.setEnabled(enabled);
}

} // namespace oculant

/*
 * Builds the Battery & Safety page as one group: a battery-floor picker, two switches and a
 * closing note. Each control is bound to one AppSettings field through the SettingsBinding
 * helpers, which write user changes to the model. refresh() reads the stored settings back into
 * all three controls.
 */
#include "OculantUI/Settings/SafetyPage.h"

#include "OculantModel/AppModel.h"
#include "OculantModel/Settings/SafetyContent.h"
#include "OculantUI/Design/DesignPalette.h"
#include "OculantUI/Settings/SettingsGroup.h"
#include "OculantUI/Settings/SettingsNote.h"
#include "OculantUI/Settings/SettingsRow.h"

#include <QVBoxLayout>

namespace oculant {

SafetyPage::SafetyPage(std::weak_ptr<AppModel> model, QWidget* parent)
    : SettingsPageView(parent), m_model(std::move(model)) {
    setObjectName(QStringLiteral("safetyPage"));
    auto* group = new SettingsGroup(QString::fromUtf8(SafetyContent::eyebrow), std::nullopt, this);
    group->setObjectName(QStringLiteral("safetyPower"));
    // The floor picker uses the fixed-items overload of bindPicker: its titles come from
    // SafetyContent::batteryFloorItems() and it selects by the batteryFloor value.
    m_floor = bindPicker(m_model, QStringLiteral("Battery floor"), QStringLiteral("safetyBatteryFloor"),
                         SafetyContent::batteryFloorItems(), &AppSettings::batteryFloor);
    addSettingsRow(*group, QStringLiteral("Battery floor"),
                   QStringLiteral("Ends awake holds below this level. Start Anyway overrides it for one hold."),
                   {m_floor.control});
    // Bound through the field-pointer overload, so a click writes the new state straight into
    // batteryFloorIgnoresAC.
    m_ignoreOnAC = bindSwitch(m_model, QStringLiteral("Ignore battery floor on AC"), QStringLiteral("safetyIgnoreOnAC"),
                              &AppSettings::batteryFloorIgnoresAC);
    addSettingsRow(*group, QStringLiteral("Ignore battery floor on AC"),
                   QStringLiteral("Allows holds below the floor while connected to power. Closed-lid limits are "
                                  "separate."),
                   {m_ignoreOnAC.control});
    m_lowPower = bindSwitch(m_model, QStringLiteral("Override Low Power Mode"), QStringLiteral("safetyOverrideLowPower"),
                            &AppSettings::overrideLowPower);
    addSettingsRow(*group, QStringLiteral("Override Low Power Mode"),
                   QStringLiteral("New holds can continue in Low Power Mode, including agent work. The battery floor "
                                  "still applies."),
                   {m_lowPower.control});
    // The note goes in as the group's last row, below the three controls.
    auto* note = new SettingsNote(QString::fromUtf8(SafetyContent::note), DesignPalette::ink2());
    note->setObjectName(QStringLiteral("safetyNote"));
    group->addRow(note);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(18);
    layout->addWidget(group);
    // The controls show the stored settings from the start; if the model is already gone, they
    // stay as made.
    refresh();
}

void SafetyPage::refresh() {
    const auto model = m_model.lock();
    // An expired model leaves the controls showing their last values.
    if (!model)
        return;
    const AppSettings& settings = model->settings();
    m_floor.show(settings);
    // Whether the AC switch can be used depends on the other settings, as
    // SafetyContent::ignoreOnACEnabled decides.
    m_ignoreOnAC.show(settings, SafetyContent::ignoreOnACEnabled(settings));
    m_lowPower.show(settings);
}

} // namespace oculant

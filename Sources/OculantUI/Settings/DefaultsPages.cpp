/*
 * Builds two settings pages, each a single group of rows whose controls are bound to fields of the
 * model's AppSettings: keep-awake defaults (a duration picker, a display-sleep switch and a
 * free-text presets field) and battery safety (a floor picker, two switches and a note). The bound
 * controls are redrawn from the stored settings in refresh, which each constructor calls last and
 * which does nothing once the model is gone. The presets field goes through the shared PresetField
 * instead: keystrokes edit its draft, Return or a real focus change reaches the model, and refresh
 * copies the PresetField's text back into the field.
 */
#include "OculantUI/Settings/DefaultsPages.h"

#include "OculantModel/AppModel.h"
#include "OculantModel/Settings/DefaultsContent.h"
#include "OculantUI/Settings/SettingsGroup.h"
#include "OculantUI/Settings/SettingsNote.h"
#include "OculantUI/Settings/SettingsRow.h"

#include <QFocusEvent>
#include <QLineEdit>
#include <QVBoxLayout>

namespace oculant {

namespace {

// Pages sit flush with their edges with 18 between groups; DriveAlivePage builds the same layout
// by hand.
QVBoxLayout* pageLayout(QWidget* page) {
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(18);
    return layout;
}

} // namespace

KeepAwakePage::KeepAwakePage(std::weak_ptr<AppModel> model, std::shared_ptr<PresetField> presets, QWidget* parent)
    : SettingsPageView(parent), m_model(std::move(model)), m_presets(std::move(presets)) {
    setObjectName(QStringLiteral("keepAwakePage"));
    auto* group = new SettingsGroup(QString::fromUtf8(DefaultsContent::keepAwakeEyebrow), std::nullopt, this);
    group->setObjectName(QStringLiteral("keepAwakeDefaults"));
    // The items are given as a function of the settings, not as the fixed list the battery floor
    // uses, since they depend on the presets and on the stored default minutes.
    m_duration = bindPicker<int>(
        m_model, QStringLiteral("Default duration"), QStringLiteral("keepAwakeDuration"),
        [](const AppSettings& settings) {
            return DefaultsContent::durationItems(settings.presets, settings.defaultMinutes);
        },
        &AppSettings::defaultMinutes);
    addSettingsRow(*group, QStringLiteral("Keep awake for"), QString(), {m_duration.control});
    m_displaySleep = bindSwitch(m_model, QStringLiteral("Allow display sleep"), QStringLiteral("keepAwakeDisplaySleep"),
                                &AppSettings::allowDisplaySleep);
    addSettingsRow(*group, QStringLiteral("Allow display sleep"),
                   QStringLiteral("Your Mac keeps working while the screen sleeps."), {m_displaySleep.control});
    // A plain QLineEdit, not a bound control: its text belongs to PresetField, which holds the
    // draft between keystrokes and the commit.
    m_field = new QLineEdit;
    m_field->setObjectName(QStringLiteral("keepAwakePresets"));
    m_field->setAccessibleName(QStringLiteral("Duration presets"));
    m_field->setPlaceholderText(QString::fromUtf8(DefaultsContent::presetsPlaceholder));
    m_field->setFixedWidth(180);
    // The page's eventFilter watches this field's focus changes, which end an edit as Return does.
    m_field->installEventFilter(this);
    // textEdited fires only for the user's edits, not for setText in refresh, so redrawing the
    // field does not feed back into the draft.
    connect(m_field, &QLineEdit::textEdited, this, [this](const QString& text) { m_presets->edit(text.toStdString()); });
    // The commit needs a live model, but refresh runs either way; after a commit it redraws the
    // duration picker, whose items depend on the presets, and puts PresetField's text in the
    // field.
    connect(m_field, &QLineEdit::returnPressed, this, [this] {
        if (const auto target = m_model.lock())
            m_presets->commit(*target);
        refresh();
    });
    addSettingsRow(*group, QStringLiteral("Duration presets"),
                   QStringLiteral("Minutes, separated by commas. Saved when you press Return or leave the field."),
                   {m_field});
    pageLayout(this)->addWidget(group);
    refresh();
}

bool KeepAwakePage::eventFilter(QObject* watched, QEvent* event) {
    const bool focusChange = event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut;
    // A context menu borrows the focus and gives it back: the field is still being edited.
    if (watched == m_field && focusChange && static_cast<QFocusEvent*>(event)->reason() != Qt::PopupFocusReason) {
        if (const auto target = m_model.lock()) {
            m_presets->setFocused(event->type() == QEvent::FocusIn, *target);
            if (event->type() == QEvent::FocusOut)
                refresh();
        }
    }
    // The filter never consumes an event, so the field still gets its own focus handling.
    return SettingsPageView::eventFilter(watched, event);
}

void KeepAwakePage::refresh() {
    const auto model = m_model.lock();
    if (!model)
        return;
    const AppSettings& settings = model->settings();
    m_duration.show(settings);
    m_displaySleep.show(settings);
    const QString text = QString::fromStdString(m_presets->text());
    // setText moves the cursor and drops the selection, so it is skipped when the text is already
    // the same, as it is while the user types.
    if (m_field->text() != text)
        m_field->setText(text);
}

SafetyPage::SafetyPage(std::weak_ptr<AppModel> model, QWidget* parent)
    : SettingsPageView(parent), m_model(std::move(model)) {
    setObjectName(QStringLiteral("safetyPage"));
    auto* group = new SettingsGroup(QString::fromUtf8(DefaultsContent::safetyEyebrow), std::nullopt, this);
    group->setObjectName(QStringLiteral("safetyPower"));
    m_floor = bindPicker(m_model, QStringLiteral("Battery floor"), QStringLiteral("safetyBatteryFloor"),
                         DefaultsContent::batteryFloorItems(), &AppSettings::batteryFloor);
    addSettingsRow(*group, QStringLiteral("Battery floor"),
                   QStringLiteral("Ends awake holds below this level. Start Anyway overrides it for one hold."),
                   {m_floor.control});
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
    auto* note = new SettingsNote(QString::fromUtf8(DefaultsContent::safetyNote), DesignPalette::ink2());
    note->setObjectName(QStringLiteral("safetyNote"));
    group->addRow(note);
    pageLayout(this)->addWidget(group);
    refresh();
}

void SafetyPage::refresh() {
    const auto model = m_model.lock();
    if (!model)
        return;
    const AppSettings& settings = model->settings();
    m_floor.show(settings);
    // Only this switch gets an enabled state computed from the settings, through
    // DefaultsContent::ignoreOnACEnabled; the other two are shown with their stored values alone.
    m_ignoreOnAC.show(settings, DefaultsContent::ignoreOnACEnabled(settings));
    m_lowPower.show(settings);
}

} // namespace oculant

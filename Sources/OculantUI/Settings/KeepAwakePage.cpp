/*
 * Binds the keep-awake settings to controls: a duration picker whose items depend on the stored
 * presets and default minutes, a display-sleep switch, and a free-text field for preset minutes.
 * Each keystroke in the field goes to the shared PresetField. The field's contents are committed
 * to the model on Return, and the PresetField is told about focus changes through an event filter.
 * refresh shows the model's values and the PresetField's text in the controls.
 */
#include "OculantUI/Settings/KeepAwakePage.h"

#include "OculantModel/AppModel.h"
#include "OculantModel/Settings/KeepAwakeContent.h"
#include "OculantUI/Settings/SettingsGroup.h"
#include "OculantUI/Settings/SettingsRow.h"

#include <QFocusEvent>
#include <QLineEdit>
#include <QVBoxLayout>

namespace oculant {

KeepAwakePage::KeepAwakePage(std::weak_ptr<AppModel> model, std::shared_ptr<PresetField> presets, QWidget* parent)
    : SettingsPageView(parent), m_model(std::move(model)), m_presets(std::move(presets)) {
    setObjectName(QStringLiteral("keepAwakePage"));
    auto* group = new SettingsGroup(QString::fromUtf8(KeepAwakeContent::eyebrow), std::nullopt, this);
    group->setObjectName(QStringLiteral("keepAwakeDefaults"));
    // The picker's items are computed from the settings, so the list reflects the current presets
    // and the stored default.
    m_duration = bindPicker<int>(
        m_model, QStringLiteral("Default duration"), QStringLiteral("keepAwakeDuration"),
        [](const AppSettings& settings) {
            return KeepAwakeContent::durationItems(settings.presets, settings.defaultMinutes);
        },
        &AppSettings::defaultMinutes);
    addSettingsRow(*group, QStringLiteral("Keep awake for"), QString(), {m_duration.control});
    m_displaySleep = bindSwitch(m_model, QStringLiteral("Allow display sleep"), QStringLiteral("keepAwakeDisplaySleep"),
                                &AppSettings::allowDisplaySleep);
    addSettingsRow(*group, QStringLiteral("Allow display sleep"),
                   QStringLiteral("Your Mac keeps working while the screen sleeps."), {m_displaySleep.control});
    m_field = new QLineEdit;
    m_field->setObjectName(QStringLiteral("keepAwakePresets"));
    m_field->setAccessibleName(QStringLiteral("Duration presets"));
    m_field->setPlaceholderText(QString::fromUtf8(KeepAwakeContent::presetsPlaceholder));
    m_field->setFixedWidth(180);
    // This routes the field's events through eventFilter below, which is how the page sees focus
    // changes.
    m_field->installEventFilter(this);
    // textEdited fires only for user edits, not for setText, so refresh writing the field does not
    // feed back into edit.
    connect(m_field, &QLineEdit::textEdited, this, [this](const QString& text) { m_presets->edit(text.toStdString()); });
    // If the model is gone, nothing is committed, and refresh then returns at once.
    connect(m_field, &QLineEdit::returnPressed, this, [this] {
        if (const auto target = m_model.lock())
            m_presets->commit(*target);
        refresh();
    });
    addSettingsRow(*group, QStringLiteral("Duration presets"),
                   QStringLiteral("Minutes, separated by commas. Saved when you press Return or leave the field."),
                   {m_field});
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(18);
    layout->addWidget(group);
    refresh();
}

bool KeepAwakePage::eventFilter(QObject* watched, QEvent* event) {
    const bool focusChange = event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut;
    // A context menu borrows the focus and gives it back: the field is still being edited.
    if (watched == m_field && focusChange && static_cast<QFocusEvent*>(event)->reason() != Qt::PopupFocusReason) {
        if (const auto target = m_model.lock()) {
            // The PresetField gets true on FocusIn and false on FocusOut, together with the model
            // it can commit to.
            m_presets->setFocused(event->type() == QEvent::FocusIn, *target);
            if (event->type() == QEvent::FocusOut)
                refresh();
        }
    }
    // The event is always passed on to the base class and never consumed here.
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
    // setText would move the cursor and clear the field's undo history, so the text is written
    // only when it differs.
    if (m_field->text() != text)
        m_field->setText(text);
}

} // namespace oculant

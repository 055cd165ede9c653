/*
 * Builds a settings page with one row per shortcut action, each holding a button whose title and
 * accessibility text come from the model's stored shortcuts, followed by a danger note for refused
 * bindings and a closing note. Clicking a row's button opens a ShortcutRecorderView for that
 * action through openSheet. Only one recorder can be open at a time; it is tracked by a guarded
 * pointer, and m_editing names its action until the dialog finishes. refresh reads the model
 * through a weak pointer and does nothing once the model is gone.
 */
#include "OculantUI/Settings/HotKeysPage.h"

#include "OculantModel/AppModel.h"
#include "OculantModel/Settings/HotKeysContent.h"
#include "OculantUI/Design/DesignPalette.h"
#include "OculantUI/Settings/SettingsControls.h"
#include "OculantUI/Settings/SettingsGroup.h"
#include "OculantUI/Settings/SettingsNote.h"
#include "OculantUI/Settings/SettingsRow.h"
#include "OculantUI/Settings/ShortcutRecorderView.h"

#include <QPushButton>
#include <QVBoxLayout>

namespace oculant {

HotKeysPage::HotKeysPage(std::weak_ptr<AppModel> model, std::function<void(QDialog*)> presentSheet,
                                     QWidget* parent)
    : SettingsPageView(parent), m_model(std::move(model)), m_presentSheet(std::move(presentSheet)) {
    setObjectName(QStringLiteral("hotKeysPage"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(18);

    auto* group = new SettingsGroup(QString::fromUtf8(HotKeysContent::eyebrow), std::nullopt, this);
    group->setObjectName(QStringLiteral("hotKeysGroup"));
    // Each button is stored at its action's integer value in m_buttons, and refresh indexes the
    // array the same way, so the slot must match the action whatever order the rows are built in.
    for (const ShortcutAction action : allShortcutActions) {
        auto* row = new SettingsRow(QString::fromUtf8(label(action).data(), static_cast<qsizetype>(label(action).size())));
        // The button starts with no text; refresh fills in its title.
        auto* button = settingsButton(QString(), false, QStringLiteral("hotKey_%1").arg(QString::fromUtf8(rawValue(action).data(), static_cast<qsizetype>(rawValue(action).size()))));
        // The action is captured by value, so each button edits its own action.
        connect(button, &QPushButton::clicked, this, [this, action] { edit(action); });
        row->addControl(button);
        group->addRow(row);
        m_buttons[static_cast<std::size_t>(action)] = button;
    }
    layout->addWidget(group);
    // Stored bindings the validation refuses: which, right under their rows.
    m_invalidNote = SettingsNote::danger(QStringLiteral("hotKeysInvalidNote"), this);
    layout->addWidget(m_invalidNote);
    layout->addWidget(new SettingsNote(QString::fromUtf8(HotKeysContent::note), DesignPalette::ink2(), this));
    // Without this call, the buttons and the invalid note would stay blank until the first refresh
    // from outside.
    refresh();
}

// m_recorder is a QPointer, so it reads null once the dialog has been destroyed elsewhere; the
// delete only runs on a dialog that is still alive.
HotKeysPage::~HotKeysPage() {
    // The recorder belongs to the window; it does not outlive the page that opened it.
    if (m_recorder)
        delete m_recorder.data();
}

void HotKeysPage::refresh() {
    auto model = m_model.lock();
    if (!model)
        return;
    m_invalidNote->showText(HotKeysContent::refusedValueNote(model->settings().shortcuts));
    for (const auto& row : HotKeysContent::rows(model->settings().shortcuts)) {
        QPushButton* button = m_buttons[static_cast<std::size_t>(row.action)];
        const QString title = QString::fromStdString(row.buttonTitle);
        // The title is compared first, so adjustSize runs only when the text really changes and
        // not on every refresh.
        if (button->text() != title) {
            button->setText(title);
            button->adjustSize();
        }
        button->setAccessibleName(QString::fromStdString(row.accessibleName));
        button->setAccessibleDescription(QString::fromStdString(row.accessibleValue));
    }
}

void HotKeysPage::edit(ShortcutAction action) {
    // A second click while a recorder exists is ignored. Because the QPointer stays set until the
    // dialog object is destroyed, merely finishing the dialog does not unblock this.
    if (m_recorder)
        return;
    m_editing = action;
    // The recorder is created without a parent; openSheet decides where it appears, and the
    // destructor deletes it if it is still alive.
    auto* recorder = new ShortcutRecorderView(m_model, action);
    m_recorder = recorder;
    // This clears only m_editing; m_recorder keeps pointing at the dialog until the dialog itself
    // is destroyed.
    connect(recorder, &QDialog::finished, this, [this] { m_editing.reset(); });
    openSheet(recorder, m_presentSheet, this);
}

} // namespace oculant

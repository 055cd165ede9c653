/*
 * Renders ClosedLidContent, made fresh from the model on every refresh, as groups of settings
 * rows. refresh compares a Shape (which buttons and rows exist, plus the hold ids in order) with
 * the last one. On a change, rebuild throws the body away and builds the groups again; each
 * control registers an update closure in m_updates. Every closure then runs with the new content
 * to set titles, values and enabled states in place. Each handler goes through act, which changes
 * the model and refreshes, so a control always comes back to the model's value rather than the
 * click.
 */
#include "OculantUI/Settings/ClosedLidPage.h"

#include "OculantModel/AppModel.h"
#include "OculantModel/ClosedLid/UserClosedLidChange.h"
#include "OculantModel/Features/ClosedLidFeature.h"
#include "OculantModel/Features/SettingsFeature.h"
#include "OculantUI/Platform/QtText.h"
#include "OculantUI/Settings/SettingsControls.h"
#include "OculantUI/Settings/SettingsGroup.h"
#include "OculantUI/Settings/SettingsNote.h"
#include "OculantUI/Settings/SettingsRow.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

namespace oculant {

namespace {

// Keeps the choices' order, so picker index i stands for choices[i], the same index that indexOf
// returns.
std::vector<std::string> titles(const std::vector<ClosedLidContent::Choice>& choices) {
    std::vector<std::string> made;
    for (const auto& choice : choices)
        made.push_back(choice.title);
    return made;
}

// Position of the first choice whose value matches, or nullopt if none does. Example: values {10,
// 20, 30} with 20 give 1; with 25 they give nullopt and the picker shows no selection.
std::optional<std::size_t> indexOf(const std::vector<ClosedLidContent::Choice>& choices, int value) {
    const auto found = std::find_if(choices.begin(), choices.end(), [&](const auto& choice) { return choice.value == value; });
    if (found == choices.end())
        return std::nullopt;
    return static_cast<std::size_t>(found - choices.begin());
}

// A text in the controls column of a row.
SettingsText* controlText(const QString& name) {
    auto* text = new SettingsText(QString(), SettingsTheme::sans(13, DesignFont::Weight::regular), DesignPalette::ink());
    text->setObjectName(name);
    text->setWordWrap(false);
    return text;
}

} // namespace

ClosedLidPage::ClosedLidPage(std::weak_ptr<AppModel> model, QWidget* parent)
    : SettingsPageView(parent), m_model(std::move(model)) {
    setObjectName(QStringLiteral("closedLidPage"));
    m_layout = new QVBoxLayout(this);
    m_layout->setContentsMargins(0, 0, 0, 0);
    // m_shape is still empty here, so this first refresh always builds the body.
    refresh();
}

// The base handler runs first; the outcome of the check is read only from the content on a later
// refresh.
void ClosedLidPage::showEvent(QShowEvent* event) {
    SettingsPageView::showEvent(event);
    // The permission is checked each time the page comes on screen.
    if (auto model = m_model.lock())
        model->closedLid().refreshPermission();
}

void ClosedLidPage::refresh() {
    auto model = m_model.lock();
    if (!model)
        return;
    const ClosedLidContent content = ClosedLidContent::make(*model);
    const Shape shape = shapeOf(content);
    // An empty m_shape never equals a Shape, so the first call rebuilds.
    if (m_shape != shape) {
        m_shape = shape;
        rebuild(content);
    }
    // Runs after any rebuild, so freshly built controls get their values in the same pass.
    for (const auto& update : m_updates)
        update(content);
}

// recovery and olderHelper stay empty when their row is absent and otherwise say whether it has a
// restore button. So a row appearing, disappearing or gaining its button each counts as a change.
// Holds are compared by id in order: a renamed hold is only updated, while an added, removed or
// reordered one rebuilds.
ClosedLidPage::Shape ClosedLidPage::shapeOf(const ClosedLidContent& content) {
    Shape shape;
    shape.setUp = content.status.setUpTitle.has_value();
    shape.canRemove = content.status.canRemove;
    if (content.recovery)
        shape.recovery = content.recovery->canRestoreNormalSleep;
    if (content.olderHelper)
        shape.olderHelper = content.olderHelper->canRestoreNormalSleep;
    shape.power = content.power.has_value();
    for (const auto& hold : content.holds)
        shape.holds.push_back(hold.id);
    return shape;
}

// With the model gone the action is skipped, and refresh then returns early.
void ClosedLidPage::act(const std::function<void(AppModel&)>& action) {
    if (auto model = m_model.lock())
        action(*model);
    // A control shows the model's value, not the user's click: a refused or pending change springs back.
    refresh();
}

// Old closures point at widgets of the old body, so m_updates is cleared before anything new
// registers.
void ClosedLidPage::rebuild(const ClosedLidContent& content) {
    discardWidget(m_body);
    m_updates.clear();
    m_body = new QWidget(this);
    auto* layout = new QVBoxLayout(m_body);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(18);
    layout->addWidget(permissionGroup(content));
    layout->addWidget(limitsGroup());
    // With holds, the power rows move into the reasons group (see permissionGroup's end).
    if (!content.holds.empty())
        layout->addWidget(reasonsGroup(content));
    auto* note = new SettingsNote(QString::fromUtf8(ClosedLidContent::ventilationNote), DesignPalette::ink2(), m_body);
    note->setObjectName(QStringLiteral("closedLidVentilationNote"));
    layout->addWidget(note);
    layout->addWidget(automationGroup());
    m_layout->addWidget(m_body);
}

QWidget* ClosedLidPage::permissionGroup(const ClosedLidContent& content) {
    auto* group = new SettingsGroup(QString::fromUtf8(ClosedLidContent::permissionEyebrow));
    group->setObjectName(QStringLiteral("closedLidPermission"));

    // Made with an empty title; the update closure sets the title and detail from the content.
    auto* status = new SettingsRow(QString());
    status->setObjectName(QStringLiteral("closedLidStatus"));
    QPushButton* setUp = nullptr;
    if (content.status.setUpTitle) {
        setUp = settingsButton(qs(*content.status.setUpTitle), false, QStringLiteral("closedLidSetUp"));
        connect(setUp, &QPushButton::clicked, this,
                [this] { act([](AppModel& model) { model.closedLid().setUpPermission([](auto) {}); }); });
        status->addControl(setUp);
    }
    QPushButton* remove = nullptr;
    if (content.status.canRemove) {
        remove = settingsButton(QString::fromUtf8(ClosedLidContent::removeTitle), false, QStringLiteral("closedLidRemove"));
        connect(remove, &QPushButton::clicked, this,
                [this] { act([](AppModel& model) { model.closedLid().removePermission([](auto) {}); }); });
        status->addControl(remove);
    }
    // The captured raw pointers stay valid because a rebuild clears m_updates along with the old
    // body. setUp and remove are null exactly when the Shape says those buttons are absent, so the
    // closure checks the pointers, not the content.
    m_updates.push_back([status, setUp, remove](const ClosedLidContent& shown) {
        status->setTitle(qs(shown.status.title));
        status->setDetail(qs(shown.status.detail));
        if (setUp) {
            setUp->setText(qs(shown.status.setUpTitle.value_or("")));
            setUp->setEnabled(!shown.pending);
        }
        if (remove)
            remove->setEnabled(!shown.pending);
    });
    group->addRow(status);

    auto* check = new SettingsRow(QString::fromUtf8(ClosedLidContent::checkTitle));
    check->setObjectName(QStringLiteral("closedLidCheck"));
    auto* refresh = settingsButton(QString::fromUtf8(ClosedLidContent::refreshTitle), false, QStringLiteral("closedLidRefresh"));
    connect(refresh, &QPushButton::clicked, this,
            [this] { act([](AppModel& model) { model.closedLid().refreshPermission(); }); });
    check->addControl(refresh);
    m_updates.push_back([refresh](const ClosedLidContent& shown) { refresh->setEnabled(!shown.pending); });
    group->addRow(check);

    // Shared by the recovery and older-helper rows; each button registers its own closure that
    // disables it while a change is pending.
    const auto restoreButton = [this](const QString& name) {
        auto* button = settingsButton(QString::fromUtf8(ClosedLidContent::restoreTitle), false, name);
        connect(button, &QPushButton::clicked, this,
                [this] { act([](AppModel& model) { model.closedLid().restoreNormalSleep(); }); });
        m_updates.push_back([button](const ClosedLidContent& shown) { button->setEnabled(!shown.pending); });
        return button;
    };

    if (content.recovery) {
        auto* row = new SettingsRow(QString());
        row->setObjectName(QStringLiteral("closedLidRecovery"));
        if (content.recovery->canRestoreNormalSleep)
            row->addControl(restoreButton(QStringLiteral("closedLidRecoveryRestore")));
        // shown.recovery is dereferenced without a check: this row exists only while the Shape has
        // recovery, and a change in that rebuilds before any update runs.
        m_updates.push_back([row](const ClosedLidContent& shown) {
            row->setTitle(qs(shown.recovery->title));
            row->setDetail(qs(shown.recovery->detail));
        });
        group->addRow(row);
    }

    if (content.olderHelper) {
        auto* row = new SettingsRow(QString());
        row->setObjectName(QStringLiteral("closedLidOlderHelper"));
        if (content.olderHelper->canRestoreNormalSleep)
            row->addControl(restoreButton(QStringLiteral("closedLidOlderHelperRestore")));
        // Never disabled: reading the record is no operation.
        auto* dismiss = settingsButton(QString::fromUtf8(ClosedLidContent::dismissTitle), false,
                                       QStringLiteral("closedLidOlderHelperDismiss"));
        connect(dismiss, &QPushButton::clicked, this,
                [this] { act([](AppModel& model) { model.closedLid().dismissHelperMigration(); }); });
        row->addControl(dismiss);
        m_updates.push_back([row](const ClosedLidContent& shown) {
            row->setTitle(qs(shown.olderHelper->title));
            row->setDetail(qs(shown.olderHelper->detail));
        });
        group->addRow(row);
    }

    // With holds, the controller's rows follow the holds' switches instead (see reasonsGroup).
    if (content.power && content.holds.empty())
        addPowerRows(*group);
    return group;
}

// The closure dereferences shown.power. It relies on these rows existing only while Shape::power
// is true, so content without power rebuilds first.
void ClosedLidPage::addPowerRows(SettingsGroup& group) {
    auto* power = new SettingsRow(QString::fromUtf8(ClosedLidContent::powerSettingTitle));
    power->setObjectName(QStringLiteral("closedLidPowerSetting"));
    auto* setting = controlText(QStringLiteral("closedLidPowerSettingValue"));
    power->addControl(setting);
    auto* lid = new SettingsRow(QString::fromUtf8(ClosedLidContent::lidTitle));
    lid->setObjectName(QStringLiteral("closedLidLid"));
    auto* lidValue = controlText(QStringLiteral("closedLidLidValue"));
    lid->addControl(lidValue);
    m_updates.push_back([power, setting, lidValue](const ClosedLidContent& shown) {
        // With no stop reason the detail is set to empty text.
        power->setDetail(qs(shown.power->stopReason.value_or("")));
        setting->setText(qs(shown.power->setting));
        lidValue->setText(qs(shown.power->lid));
    });
    group.addRow(power);
    group.addRow(lid);
}

QWidget* ClosedLidPage::limitsGroup() {
    auto* group = new SettingsGroup(QString::fromUtf8(ClosedLidContent::limitsEyebrow));
    group->setObjectName(QStringLiteral("closedLidLimits"));

    // A picker over one integer setting, its choices from the content.
    const auto addPicker = [this, group](const char* title, const char* detail, const QString& name,
                                         std::vector<ClosedLidContent::Choice> ClosedLidContent::*choices,
                                         int ClosedLidContent::*current, int AppSettings::*field) {
        auto* row = new SettingsRow(QString::fromUtf8(title), QString::fromUtf8(detail));
        auto* picker = settingsPicker(QString::fromUtf8(title), name);
        // The index is checked against choices made fresh from the model at click time, not the
        // list on screen; an out-of-range index writes nothing, but act still refreshes.
        connect(picker, &QComboBox::activated, this, [this, choices, field](int index) {
            act([&](AppModel& model) {
                const auto shown = (ClosedLidContent::make(model).*choices);
                if (index < 0 || static_cast<std::size_t>(index) >= shown.size())
                    return;
                // The whole settings are copied and only one field is changed, so the others are
                // passed back unchanged.
                AppSettings settings = model.settings();
                settings.*field = shown[static_cast<std::size_t>(index)].value;
                model.settingsChanges().setSettings(settings);
            });
        });
        row->addControl(picker);
        m_updates.push_back([picker, choices, current](const ClosedLidContent& shown) {
            // Rebuilds the item list and selection from each content; a current value matching no
            // choice gives no selection.
            showPicker(picker, titles(shown.*choices), indexOf(shown.*choices, shown.*current));
        });
        group->addRow(row);
    };
    addPicker(ClosedLidContent::floorTitle, ClosedLidContent::floorDetail, QStringLiteral("closedLidBatteryFloor"),
              &ClosedLidContent::floorChoices, &ClosedLidContent::batteryFloor, &AppSettings::closedLidBatteryFloor);
    addPicker(ClosedLidContent::minutesTitle, ClosedLidContent::minutesDetail, QStringLiteral("closedLidBatteryMinutes"),
              &ClosedLidContent::minutesChoices, &ClosedLidContent::batteryMinutes,
              &AppSettings::closedLidBatteryMinutes);

    // A null detail gives a row with no detail line and an empty accessible description.
    group->addRow(switchRow(ClosedLidContent::acOnlyTitle, nullptr, QStringLiteral("closedLidACOnly"),
                            &ClosedLidContent::acOnly, &AppSettings::closedLidACOnly));
    group->addRow(switchRow(ClosedLidContent::soundTitle, nullptr, QStringLiteral("closedLidWarningSound"),
                            &ClosedLidContent::warningSound, &AppSettings::closedLidWarningSound));
    auto* note = new SettingsNote(QString::fromUtf8(ClosedLidContent::limitsNote), DesignPalette::ink2());
    note->setObjectName(QStringLiteral("closedLidLimitsNote"));
    group->addRow(note);
    return group;
}

QWidget* ClosedLidPage::reasonsGroup(const ClosedLidContent& content) {
    auto* group = new SettingsGroup(QString::fromUtf8(ClosedLidContent::reasonsEyebrow));
    group->setObjectName(QStringLiteral("closedLidReasons"));
    // Each closure reads shown.holds[index]. That is the same hold because the Shape keeps ids and
    // order fixed; any change there rebuilds first.
    for (std::size_t index = 0; index < content.holds.size(); ++index) {
        const UUID id = content.holds[index].id;
        auto* row = new SettingsRow(QString(), QString::fromUtf8(ClosedLidContent::holdDetail));
        auto* control = settingsSwitch(QString(), QStringLiteral("closedLidHoldSwitch"));
        control->setAccessibleDescription(QString::fromUtf8(ClosedLidContent::holdDetail));
        control->setProperty("holdID", qs(id.string()));
        connect(control, &QCheckBox::clicked, this, [this, id](bool on) {
            // The lambda's own AppModel reference is unused: changeClosedLidForUser is given a
            // copy of the weak pointer and the hold id, and act refreshes afterwards.
            std::weak_ptr<AppModel> model = m_model;
            act([&](AppModel&) { changeClosedLidForUser(model, id, on); });
        });
        row->addControl(control);
        m_updates.push_back([row, control, index](const ClosedLidContent& shown) {
            const auto& hold = shown.holds[index];
            row->setTitle(qs(hold.label));
            control->setAccessibleName(QString::fromUtf8(ClosedLidContent::holdTogglePrefix) + qs(hold.label));
            // The switch is disabled while a change is pending.
            showSwitch(control, hold.closedLid, !shown.pending);
        });
        group->addRow(row);
    }
    // Turning a hold's switch on brings the controller's rows: they come below the switches, so
    // the switch just clicked stays under the pointer.
    if (content.power)
        addPowerRows(*group);
    return group;
}

QWidget* ClosedLidPage::automationGroup() {
    auto* group = new SettingsGroup(QString::fromUtf8(ClosedLidContent::automationEyebrow));
    group->setObjectName(QStringLiteral("closedLidAutomation"));
    group->addRow(switchRow(ClosedLidContent::urlAutomationTitle, ClosedLidContent::urlAutomationDetail,
                            QStringLiteral("closedLidURLAutomation"), &ClosedLidContent::urlAutomation,
                            &AppSettings::closedLidURLAutomation));
    return group;
}

// The hint is empty when detail is null, and the row then gets no detail at all.
SettingsRow* ClosedLidPage::switchRow(const char* title, const char* detail, const QString& name,
                                          bool ClosedLidContent::*shown, bool AppSettings::*field) {
    const QString hint = detail ? QString::fromUtf8(detail) : QString();
    auto* row = new SettingsRow(QString::fromUtf8(title), detail ? std::optional<QString>(hint) : std::nullopt);
    auto* control = settingsSwitch(QString::fromUtf8(title), name);
    control->setAccessibleDescription(hint);
    connect(control, &QCheckBox::clicked, this, [this, field](bool on) {
        act([&](AppModel& model) {
            AppSettings settings = model.settings();
            settings.*field = on;
            model.settingsChanges().setSettings(settings);
        });
    });
    row->addControl(control);
    // Shows the content's field, not the setting written, so the switch reflects what the model
    // derives after the change.
    m_updates.push_back([control, shown](const ClosedLidContent& content) { showSwitch(control, content.*shown); });
    return row;
}

} // namespace oculant

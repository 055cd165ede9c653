/*
 * Shows the trigger rules as cards beneath an automation group, with a banner on top when the
 * stored rules could not be loaded. refresh compares a Shape of the model's rules with the last
 * one and calls rebuild only when they differ. Otherwise it updates titles, button visibility and
 * each card's status in place. Cards write changes through TriggersContent helpers or the triggers
 * feature. edit opens one TriggerRuleEditor sheet at a time, tracked in m_editor until it
 * finishes. TriggerClosedLidControls is a per-card row that arms or disarms a rule's closed-lid
 * handling and reports failures as model messages.
 */
#include "OculantUI/Settings/TriggersPage.h"

#include "OculantModel/AppModel.h"
#include "OculantModel/Features/HoldsFeature.h"
#include "OculantModel/Features/SettingsFeature.h"
#include "OculantModel/Features/TriggersFeature.h"
#include "OculantModel/Settings/SettingsLayout.h"
#include "OculantModel/Triggers/TriggersContent.h"
#include "OculantPlatform/Foundation/InertText.h"
#include "OculantServices/ClosedLid/ClosedLidFailure.h"
#include "OculantUI/Design/DesignPalette.h"
#include "OculantUI/Platform/QtText.h"
#include "OculantUI/Settings/SettingsControls.h"
#include "OculantUI/Settings/SettingsGroup.h"
#include "OculantUI/Settings/SettingsNote.h"
#include "OculantUI/Settings/SettingsRow.h"
#include "OculantUI/Triggers/TriggerRuleEditor.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QMenu>
#include <QPushButton>
#include <QVBoxLayout>

#include <tuple>

namespace oculant {

namespace {

namespace T = TriggersContent;

// A menu title shows "&" as itself.
QString menuTitle(const QString& value) {
    // Doubles each ampersand, so "A & B" becomes "A && B" and QMenu draws it literally instead of
    // reading it as a mnemonic marker.
    QString escaped = value;
    return escaped.replace(QLatin1Char('&'), QStringLiteral("&&"));
}

// A button that pops its menu up below itself without a nested event loop.
QPushButton* menuButton(const QString& title, const QString& objectName, QMenu* menu, QWidget* parent) {
    auto* button = settingsButton(title, false, objectName, parent);
    // The menu is reparented to the button while keeping its own window flags, so it stays a popup
    // and is deleted with the button.
    menu->setParent(button, menu->windowFlags());
    // popup returns at once, unlike exec; the menu opens at the button's bottom-left corner,
    // mapped to global coordinates.
    QObject::connect(button, &QPushButton::clicked, button,
                     [button, menu] { menu->popup(button->mapToGlobal(QPoint(0, button->height()))); });
    return button;
}

} // namespace

TriggerClosedLidControls::TriggerClosedLidControls(std::weak_ptr<AppModel> model, TriggerRule rule, QWidget* parent)
    : QWidget(parent), m_model(std::move(model)), m_rule(std::move(rule)) {
    setObjectName(QStringLiteral("triggerClosedLidControls"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_row = new SettingsRow(qs(T::closedLidOff), qs(T::closedLidDetail), this);
    m_button = settingsButton(qs(T::armClosedLid), false, QStringLiteral("triggerArmClosedLid"));
    m_row->addControl(m_button);
    layout->addWidget(m_row);
    // Arm or disarm is decided from the model's current armed set at click time, not from the text
    // the button shows.
    connect(m_button, &QPushButton::clicked, this, [this] {
        auto held = m_model.lock();
        if (!held)
            return;
        const bool armed = held->triggers().armedClosedLid().contains(m_rule.id);
        std::weak_ptr<AppModel> weak = held;
        // The completion captures only a weak model pointer. Success does nothing here; a failure
        // sets its text as the model's message and announces the change.
        auto done = [weak](std::optional<ClosedLidFailure> failure) {
            auto target = weak.lock();
            if (!failure || !target)
                return;
            target->setMessage(failure->text);
            target->announceChange();
        };
        if (armed)
            held->triggers().disarmClosedLid(m_rule.id, done);
        else
            held->triggers().armClosedLid(m_rule.id, done);
    });
    refresh();
}

void TriggerClosedLidControls::refresh() {
    auto model = m_model.lock();
    if (!model)
        return;
    // The title, the button text and the enabled state all come from one armingFacts result, so
    // they cannot disagree.
    const auto facts = T::armingFacts(*model, m_rule);
    m_row->setTitle(qs(facts.armed ? T::closedLidArmed : T::closedLidOff));
    m_button->setText(qs(facts.armed ? T::disarmClosedLid : T::armClosedLid));
    m_button->setEnabled(T::armingEnabled(facts));
}

// m_services is built once from the model, the opener and the application chooser, and is handed
// to every editor sheet; m_model is locked at each use.
TriggersPage::TriggersPage(std::shared_ptr<AppModel> model, PresentSheet presentSheet,
                                   std::shared_ptr<UrlOpening> opener, std::shared_ptr<ApplicationChoosing> applications,
                                   QWidget* parent)
    : SettingsPageView(parent), m_model(model), m_presentSheet(std::move(presentSheet)),
      m_services(TriggerEditorServices::of(model, std::move(opener), std::move(applications))) {
    setObjectName(QStringLiteral("triggersPage"));
    m_layout = new QVBoxLayout(this);
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(18);

    // Above everything else while the stored rules could not be loaded.
    m_loadFailure = new SettingsGroup(qs(T::loadFailureEyebrow), std::nullopt, this);
    m_loadFailure->setObjectName(QStringLiteral("triggersLoadFailure"));
    m_loadFailureRow = new SettingsRow(qs(T::loadFailureTitle), QString());
    m_loadFailureRow->setObjectName(QStringLiteral("triggersLoadFailureRow"));
    auto* loadAgain = settingsButton(qs(T::loadAgain), false, QStringLiteral("triggersLoadAgain"));
    connect(loadAgain, &QPushButton::clicked, this, [this] {
        if (auto target = m_model.lock())
            target->triggers().loadAgain();
    });
    m_loadFailureRow->addControl(loadAgain);
    m_loadFailure->addRow(m_loadFailureRow);
    m_loadFailure->setVisible(false);
    m_layout->addWidget(m_loadFailure);
    refresh();
}

TriggersPage::~TriggersPage() {
    // The sheet belongs to the window and may outlive the page; it no longer reports here.
    if (m_editor)
        m_editor->disconnect(this);
}

void TriggersPage::refresh() {
    auto model = m_model.lock();
    if (!model)
        return;
    const auto failure = T::loadFailureRow(*model);
    if (failure) {
        m_loadFailureRow->setTitle(qs(failure->title));
        // The failure detail is passed through inertText before it is shown.
        m_loadFailureRow->setDetail(qs(inertText(failure->detail)));
    }
    m_loadFailure->setVisible(failure.has_value());
    // The rules are reduced to a Shape and compared with the one last built. Equal shapes keep the
    // current widgets, and only their texts and visibility are updated below.
    Shape shape{model->triggers().rules()};
    if (shape != m_shape) {
        m_shape = std::move(shape);
        rebuild();
    }
    const bool paused = model->engine().automationPaused();
    m_automationRow->setTitle(qs(paused ? T::automationPausedTitle : T::automationRunningTitle));
    m_resumeAutomation->setVisible(paused);
    m_stop->setVisible(!paused);
    showSwitch(m_triggersEnabled, model->settings().triggersEnabled);
    // Every card's status is recomputed on each refresh, and cards with closed-lid controls
    // refresh those as well.
    for (auto& card : m_cards) {
        card.row->setDetail(qs(T::status(*model, card.id)));
        if (card.closedLid)
            card.closedLid->refresh();
    }
}

void TriggersPage::rebuild() {
    auto model = m_model.lock();
    // The old body goes to discardWidget and m_cards is emptied before new cards are pushed, so
    // card pointers always belong to the current body.
    discardWidget(m_body);
    m_cards.clear();
    m_body = new QWidget(this);
    auto* layout = new QVBoxLayout(m_body);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(18);

    auto* automation = new SettingsGroup(qs(T::automationEyebrow), std::nullopt, m_body);
    automation->setObjectName(QStringLiteral("triggersAutomation"));
    auto* enableRow = new SettingsRow(qs(T::enableTriggers), qs(T::enableTriggersDetail));
    m_triggersEnabled = settingsSwitch(qs(T::enableTriggers), QStringLiteral("triggersEnabled"));
    // The change is written as a full copy of the current settings with only triggersEnabled
    // changed.
    connect(m_triggersEnabled, &QCheckBox::toggled, this, [this](bool on) {
        if (auto target = m_model.lock()) {
            AppSettings changed = target->settings();
            changed.triggersEnabled = on;
            target->settingsChanges().setSettings(changed);
        }
    });
    enableRow->addControl(m_triggersEnabled);
    automation->addRow(enableRow);
    m_automationRow = new SettingsRow(qs(T::automationRunningTitle), qs(T::automationDetail));
    m_resumeAutomation = settingsButton(qs(T::resumeAutomation), false, QStringLiteral("triggersResumeAutomation"));
    connect(m_resumeAutomation, &QPushButton::clicked, this, [this] {
        if (auto target = m_model.lock())
            target->holds().resumeAutomation();
    });
    m_stop = settingsButton(qs(T::stop), false, QStringLiteral("triggersStop"));
    connect(m_stop, &QPushButton::clicked, this, [this] {
        if (auto target = m_model.lock())
            target->holds().stopAll();
    });
    m_automationRow->addControl(m_resumeAutomation);
    m_automationRow->addControl(m_stop);
    automation->addRow(m_automationRow);
    layout->addWidget(automation);

    // Without a model, the body still gets the automation group and the new-rule buttons, but no
    // cards.
    if (model)
        for (const auto& rule : model->triggers().rules())
            layout->addWidget(makeCard(rule, m_body));

    // The two ways to a new rule, side by side on one line.
    auto* newRules = new QHBoxLayout;
    newRules->setContentsMargins(0, 0, 0, 0);
    newRules->setSpacing(SettingsLayout::controlsSpacing);
    auto* add = settingsButton(qs(T::addTrigger), true, QStringLiteral("addTrigger"), m_body);
    // A new rule opens in the editor at once; it reaches the model only through the editor's save
    // callback.
    connect(add, &QPushButton::clicked, this, [this] { edit(T::newRule()); });
    newRules->addWidget(add, 0, Qt::AlignVCenter);

    // Created without a parent; menuButton reparents it to its button.
    auto* presets = new QMenu();
    presets->setObjectName(QStringLiteral("agentPresetMenu"));
    for (const auto tool : allAgentHookTools) {
        auto* item = presets->addAction(menuTitle(qs(T::agentPresetTitle(tool))));
        // One action per entry of allAgentHookTools, each named from a fixed prefix and the tool's
        // raw value.
        item->setObjectName(QStringLiteral("agentPreset_") + qs(rawValue(tool)));
        connect(item, &QAction::triggered, this, [this, tool] { edit(T::agentPreset(tool)); });
    }
    newRules->addWidget(menuButton(qs(T::agentPresetMenu), QStringLiteral("agentPreset"), presets, m_body), 0,
                        Qt::AlignVCenter);
    newRules->addStretch(1);
    layout->addLayout(newRules);
    layout->addWidget(new SettingsNote(qs(T::presetNote), DesignPalette::ink2(), m_body));
    layout->addWidget(new SettingsNote(qs(T::rulesNote), DesignPalette::ink2(), m_body));
    m_layout->addWidget(m_body);
}

QWidget* TriggersPage::makeCard(const TriggerRule& rule, QWidget* parent) {
    // The name and the conditions are the user's or a file's text: shown inertly.
    const QString name = qs(inertText(rule.name));
    // The card's eyebrow is the inert name in upper case, and the rule id is kept as the ruleID
    // property.
    auto* group = new SettingsGroup(name.toUpper(), std::nullopt, parent);
    group->setObjectName(QStringLiteral("triggerCard"));
    group->setProperty("ruleID", qs(rule.id.string()));

    auto* row = new SettingsRow(name, qs(T::waitingForConditions));
    auto* enabled = settingsSwitch(QStringLiteral("Enable ") + name, QStringLiteral("triggerEnabled"));
    showSwitch(enabled, rule.enabled);
    // Captures the rule as it was when the card was built; a change is saved as a copy with only
    // enabled changed, through TriggersContent::saveCopy.
    connect(enabled, &QCheckBox::toggled, this, [this, rule](bool on) {
        auto target = m_model.lock();
        if (!target)
            return;
        TriggerRule copy = rule;
        copy.enabled = on;
        T::saveCopy(*target, copy);
        refresh(); // a refused change shows the stored state again
    });
    row->addControl(enabled);
    auto* editButton = settingsButton(qs(T::edit), false, QStringLiteral("triggerEdit"));
    editButton->setAccessibleName(QStringLiteral("Edit ") + name);
    connect(editButton, &QPushButton::clicked, this, [this, rule] { edit(rule); });
    row->addControl(editButton);

    auto* pauseMenu = new QMenu();
    pauseMenu->setObjectName(QStringLiteral("triggerPauseMenu"));
    // Adds one menu action that locks the model each time it fires and runs act on it; once the
    // model is gone, nothing happens.
    const auto pauseItem = [this, pauseMenu](std::string_view title, const QString& objectName,
                                                   std::function<void(AppModel&)> act) {
        auto* item = pauseMenu->addAction(qs(title));
        item->setObjectName(objectName);
        connect(item, &QAction::triggered, this, [this, act = std::move(act)] {
            if (auto target = m_model.lock())
                act(*target);
        });
    };
    for (const auto& [title, objectName, choice] :
         {std::tuple{T::fiveMinutes, QStringLiteral("pauseFiveMinutes"), T::PauseChoice::fiveMinutes},
          std::tuple{T::oneHour, QStringLiteral("pauseOneHour"), T::PauseChoice::oneHour},
          std::tuple{T::untilTomorrow, QStringLiteral("pauseUntilTomorrow"), T::PauseChoice::untilTomorrow}}) {
        // Each pause item saves a paused copy, computed from the captured rule, the choice, the
        // feature's current date and the model's calendar.
        pauseItem(title, objectName, [rule, choice](AppModel& target) {
            T::saveCopy(target,
                        T::paused(rule, choice, target.triggers().currentDate(), target.calendar()));
        });
    }
    // Resume goes by id through the triggers feature instead of saving a copy.
    pauseItem(T::resumeTrigger, QStringLiteral("resumeTrigger"),
              [id = rule.id](AppModel& target) { target.triggers().resume(id); });
    pauseItem(T::turnOff, QStringLiteral("turnOffTrigger"), [rule](AppModel& target) {
        TriggerRule copy = rule;
        copy.enabled = false;
        T::saveCopy(target, copy);
    });
    auto* pauseButton = menuButton(qs(T::pause), QStringLiteral("triggerPause"), pauseMenu, nullptr);
    pauseButton->setAccessibleName(QStringLiteral("Pause ") + name);
    row->addControl(pauseButton);
    group->addRow(row);

    // Condition lines appear only for rules with criteria; each line is formatted with the
    // services' locale and shown inertly.
    if (!rule.criteria.empty()) {
        auto* lines = new QWidget();
        lines->setObjectName(QStringLiteral("triggerConditions"));
        auto* linesLayout = new QVBoxLayout(lines);
        linesLayout->setContentsMargins(0, 0, 0, 0);
        linesLayout->setSpacing(0);
        for (const auto& text : T::conditionLines(rule.criteria, m_services.locale)) {
            auto* line = new SettingsNote(qs(inertText(text)), DesignPalette::ink2(), lines);
            line->setObjectName(QStringLiteral("triggerCondition"));
            line->setContentsMargins(0, 4, 0, 4);
            linesLayout->addWidget(line);
        }
        group->addRow(lines);
    }

    TriggerClosedLidControls* closedLid = nullptr;
    // Only rules with closedLid get the arming row; the card keeps the pointer, or null, so
    // refresh can update it.
    if (rule.closedLid) {
        closedLid = new TriggerClosedLidControls(m_model, rule);
        group->addRow(closedLid);
    }
    m_cards.push_back(Card{rule.id, row, enabled, closedLid});
    return group;
}

void TriggersPage::edit(TriggerRule rule) {
    // A request while a sheet is open is dropped, whether it comes from a card, a preset or the
    // add button.
    if (m_editor)
        return; // one sheet at a time
    m_editing = rule;
    std::weak_ptr<AppModel> weak = m_model;
    const UUID id = rule.id;
    // A rule never saved (a new one, a preset) has nothing to delete: its sheet offers no Delete.
    std::function<void()> remove;
    // Whether the rule is saved is checked once, when the sheet opens.
    if (const auto held = m_model.lock(); held && T::isSaved(*held, id))
        remove = [weak, id] {
            if (auto target = weak.lock())
                target->triggers().remove(id);
        };
    // Both callbacks hold the model weakly, since the sheet may outlive the page.
    auto* editor = new TriggerRuleEditor(
        std::move(rule),
        [weak](const TriggerRule& edited) {
            if (auto target = weak.lock())
                target->triggers().save(edited);
        },
        std::move(remove), m_services);
    m_editor = editor;
    // Two handlers on finished: the page forgets the sheet, and the sheet deletes itself later.
    // The destructor disconnects the first handler, so it never runs on a destroyed page.
    connect(editor, &QDialog::finished, this, [this] {
        m_editing.reset();
        m_editor = nullptr;
    });
    connect(editor, &QDialog::finished, editor, &QObject::deleteLater);
    // With a presenter, the sheet goes to it. Otherwise it becomes a dialog child of the top-level
    // window and is shown with open, which returns at once and shows it window-modal.
    if (m_presentSheet) {
        m_presentSheet(editor);
    } else {
        editor->setParent(window(), editor->windowFlags() | Qt::Dialog);
        editor->open();
    }
}

} // namespace oculant

#pragma once

#include "OculantCore/Triggers/TriggerRule.h"
#include "OculantUI/Settings/SettingsPageView.h"
#include "OculantUI/Triggers/TriggerEditorServices.h"
#include "OculantUI/Triggers/TriggerRuleEditor.h"

#include <QPointer>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QCheckBox;
class QDialog;
class QPushButton;
class QVBoxLayout;

namespace oculant {

class AppModel;
class ApplicationChoosing;
class SettingsGroup;
class SettingsRow;
class UrlOpening;

// The closed-lid arming row of one rule: armed for this run or off, and the button that arms or
// disarms it. A failure shows in the model's message.
class TriggerClosedLidControls final : public QWidget {
    Q_OBJECT
public:
    TriggerClosedLidControls(std::weak_ptr<AppModel> model, TriggerRule rule, QWidget* parent = nullptr);
    void refresh();

private:
    std::weak_ptr<AppModel> m_model;
    TriggerRule m_rule;
    SettingsRow* m_row = nullptr;
    QPushButton* m_button = nullptr;
};

// The Triggers page: the automation switch and pause, one card per rule (status, enable, Edit,
// Pause, one line per condition, closed-lid arming), "Add trigger…", the agent presets and the
// notes. It keeps nothing but the rule open in the editor sheet; every change goes through the
// model.
class TriggersPage final : public SettingsPageView {
    Q_OBJECT
public:
    using PresentSheet = std::function<void(QDialog*)>;
    TriggersPage(std::shared_ptr<AppModel> model, PresentSheet presentSheet, std::shared_ptr<UrlOpening> opener,
                     std::shared_ptr<ApplicationChoosing> applications, QWidget* parent = nullptr);
    ~TriggersPage() override;
    void refresh() override;

    // The rule in the editor sheet; nothing while no sheet is open.
    const std::optional<TriggerRule>& editing() const { return m_editing; }
    TriggerRuleEditor* editor() const { return m_editor; }

private:
    // What decides the cards' structure: a change rebuilds them.
    struct Shape {
        std::vector<TriggerRule> rules;
        bool operator==(const Shape&) const = default;
    };
    struct Card {
        UUID id;
        SettingsRow* row = nullptr;
        QCheckBox* enabled = nullptr;
        TriggerClosedLidControls* closedLid = nullptr;
    };

    void rebuild();
    void edit(TriggerRule rule);
    QWidget* makeCard(const TriggerRule& rule, QWidget* parent);

    std::weak_ptr<AppModel> m_model;
    PresentSheet m_presentSheet;
    TriggerEditorServices m_services;
    std::optional<TriggerRule> m_editing;
    QPointer<TriggerRuleEditor> m_editor;

    QVBoxLayout* m_layout = nullptr;
    SettingsGroup* m_loadFailure = nullptr;
    SettingsRow* m_loadFailureRow = nullptr;
    QWidget* m_body = nullptr;
    std::optional<Shape> m_shape;
    SettingsRow* m_automationRow = nullptr;
    QCheckBox* m_triggersEnabled = nullptr;
    QPushButton* m_resumeAutomation = nullptr;
    QPushButton* m_stop = nullptr;
    std::vector<Card> m_cards;
};

} // namespace oculant

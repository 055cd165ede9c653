#pragma once

#include "OculantCore/Triggers/TriggerRule.h"
#include "OculantModel/Triggers/TriggerCriteriaRows.h"

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace oculant {

// What the rule editor edits and does, without widgets: a working copy of one rule, its
// conditions as rows, and the error of the last failed save. Nothing reaches the model before
// `save`; the editor's window closes when `save` or `remove` says so.
class TriggerRuleDraft {
public:
    static constexpr std::size_t maximumConditions = 12;

    // `save` stores a rule and throws (a std::exception whose what() is the sentence to show)
    // when it refuses; `remove` deletes the rule the editor was opened for.
    TriggerRuleDraft(TriggerRule rule, std::function<void(const TriggerRule&)> save,
                     std::function<void()> remove);

    const TriggerRule& rule() const { return m_rule; }
    const TriggerCriteriaRows& criteria() const { return m_criteria; }
    const std::optional<std::string>& error() const { return m_error; }

    void setName(std::string name) { m_rule.name = std::move(name); }
    void setDisplayAwake(bool on) { m_rule.displayAwake = on; }
    void setClosedLid(bool on) { m_rule.closedLid = on; }
    void setLowPowerOverride(bool on) { m_rule.lowPowerOverride = on; }
    void setDwellSeconds(double seconds) { m_rule.dwellSeconds = seconds; }
    void setGraceSeconds(double seconds) { m_rule.graceSeconds = seconds; }

    bool canAddCondition() const { return m_criteria.rows.size() < maximumConditions; }
    // Appends a "Power source" condition (adapter connected) while there are fewer than 12.
    void addCondition();
    void removeCondition(const UUID& id);
    // Replaces the condition of one row; an unknown row changes nothing.
    void setCondition(const UUID& id, TriggerCriterion condition);
    // The condition of a row, when the row exists.
    const TriggerCriterion* condition(const UUID& id) const;

    // Saves the working copy with the rows' conditions; true when the editor should close.
    // A refusal keeps every edit and shows its sentence in `error`.
    bool save();
    // Deletes by the id the editor was opened for; the editor then closes.
    void remove();

private:
    // Copies the conditions into the working rule and gives a first sampled condition a dwell.
    void conditionsChanged(const std::vector<TriggerCriterion>& previous);

    TriggerRule m_rule;
    TriggerCriteriaRows m_criteria;
    std::function<void(const TriggerRule&)> m_save;
    std::function<void()> m_remove;
    std::optional<std::string> m_error;
};

// The texts of the rule editor.
struct TriggerRuleEditorText {
    static constexpr std::string_view title = "EDIT TRIGGER";
    static constexpr std::string_view name = "Name";
    static constexpr std::string_view removeCondition = "Remove condition";
    static constexpr std::string_view removeConditionLabel = "Remove condition: ";
    static constexpr std::string_view addCondition = "Add condition";
    static constexpr std::string_view displayAwake = "Keep the display awake";
    static constexpr std::string_view closedLid = "Work with the lid closed";
    static constexpr std::string_view closedLidNote =
        "Save, then arm closed-lid on this trigger. Stop, relaunch, safety stops and edits disarm it.";
    static constexpr std::string_view lowPowerOverride = "Override Low Power Mode for this trigger";
    static constexpr std::string_view dwell = "Dwell before starting (seconds)";
    static constexpr std::string_view dwellField = "Dwell";
    static constexpr std::string_view grace = "Grace before ending (seconds)";
    static constexpr std::string_view graceField = "Grace";
    static constexpr std::string_view limitsNote = "Battery and closed-lid safety limits still apply. Stop prevents "
                                                   "this trigger from restarting until Resume automation.";
    static constexpr std::string_view remove = "Delete trigger";
    static constexpr std::string_view cancel = "Cancel";
    static constexpr std::string_view save = "Save";
};

} // namespace oculant

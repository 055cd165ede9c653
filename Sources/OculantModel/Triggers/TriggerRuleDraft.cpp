/*
 * Keeps two copies of the conditions in step: the rows for editing and the working rule's own
 * list. Every condition edit snapshots the old values, changes the rows, then calls
 * `conditionsChanged`, which rewrites the rule's list and may set a default dwell. `save` copies
 * the rows once more before handing the rule to the save callback.
 */
#include "OculantModel/Triggers/TriggerRuleDraft.h"

#include <algorithm>
#include <exception>

namespace oculant {

namespace {

// Only CPU, network throughput and disk throughput count as sampled; idle time does not.
bool isSampled(const TriggerCriterion& condition) {
    const auto kind = condition.kind();
    return kind == TriggerCriterion::Kind::cpu || kind == TriggerCriterion::Kind::networkThroughput ||
           kind == TriggerCriterion::Kind::diskThroughput;
}

bool holdsSampled(const std::vector<TriggerCriterion>& conditions) {
    return std::any_of(conditions.begin(), conditions.end(), isSampled);
}

} // namespace

TriggerRuleDraft::TriggerRuleDraft(TriggerRule rule, std::function<void(const TriggerRule&)> save,
                                   std::function<void()> remove)
    : m_rule(std::move(rule)), m_criteria(m_rule.criteria), m_save(std::move(save)), m_remove(std::move(remove)) {}

void TriggerRuleDraft::addCondition() {
    if (!canAddCondition())
        return;
    const auto previous = m_criteria.values();
    // The same default condition as `newRule` in TriggersContent.
    m_criteria.rows.push_back({UUID::random(), TriggerCriterion::Power{false}});
    conditionsChanged(previous);
}

void TriggerRuleDraft::removeCondition(const UUID& id) {
    const auto previous = m_criteria.values();
    m_criteria.remove(id);
    // Comparing sizes tells whether a row went away; an unknown id leaves the rule untouched.
    if (m_criteria.rows.size() != previous.size())
        conditionsChanged(previous);
}

void TriggerRuleDraft::setCondition(const UUID& id, TriggerCriterion condition) {
    const auto row = std::find_if(m_criteria.rows.begin(), m_criteria.rows.end(),
                                  [&](const TriggerCriteriaRows::Row& r) { return r.id == id; });
    // Setting an equal condition returns early, so it can never trigger the dwell default.
    if (row == m_criteria.rows.end() || row->value == condition)
        return;
    const auto previous = m_criteria.values();
    row->value = std::move(condition);
    conditionsChanged(previous);
}

const TriggerCriterion* TriggerRuleDraft::condition(const UUID& id) const {
    for (const auto& row : m_criteria.rows)
        if (row.id == id)
            return &row.value;
    return nullptr;
}

void TriggerRuleDraft::conditionsChanged(const std::vector<TriggerCriterion>& previous) {
    m_rule.criteria = m_criteria.values();
    // A dwell of 30 is given only when the change brings in the first sampled condition and the
    // dwell is still 0. Example: Power with dwell 0 switched to CPU gives 30. A non-zero dwell set
    // by the user is kept, and adding a second sampled condition changes nothing.
    if (!holdsSampled(previous) && holdsSampled(m_rule.criteria) && m_rule.dwellSeconds == 0)
        m_rule.dwellSeconds = 30;
}

bool TriggerRuleDraft::save() {
    m_rule.criteria = m_criteria.values();
    try {
        m_save(m_rule);
    } catch (const std::exception& error) {
        m_error = error.what();
        return false;
    }
    return true;
}

void TriggerRuleDraft::remove() {
    m_remove();
}

} // namespace oculant

/*
 * Connects trigger rules to the engine. refreshTriggers configures the trigger monitor for the
 * enabled rules, reconciles its current inputs and schedules the next wake-up; the monitor's
 * callback calls refreshTriggers again. reconcileTriggers hands the inputs to the evaluator, which
 * starts or ends holds in the engine, commits when the holds changed, and refreshes the closed-lid
 * statuses. saveTrigger, resumeTrigger and removeTrigger edit the rules through writeTriggers.
 * writeTriggers saves the store first, then clears arming and closed lid for the rules that
 * changed before adopting the new list.
 */
#include "OculantModel/AppModel.h"

#include "OculantCore/Triggers/TriggerStore.h"
#include "OculantServices/Triggers/TriggerConfigurationError.h"
#include "OculantServices/Triggers/TriggerMonitor.h"
#include "OculantServices/Updates/AppUpdating.h"
#include "OculantPlatform/Foundation/Clock.h"

#include <algorithm>

namespace oculant {

void AppModel::refreshTriggers() {
    // Does nothing before begin, or while stopping, quitting or blocked by the updater.
    if (!m_hasBegun || m_stopped || m_preparingToQuit || m_updater->blocksNewWork())
        return;

    std::vector<TriggerRule> enabled;
    for (const auto& rule : m_triggerRules)
        if (rule.enabled)
            enabled.push_back(rule);

    // With nothing to watch, the monitor is stopped but a reconcile still runs, so the evaluator
    // can end holds of rules that no longer apply.
    if (enabled.empty() || !m_preferences.triggersEnabled || m_engine->automationPaused()) {
        stopTriggerMonitor();
        reconcileTriggers(m_lastTriggerInputs);
        return;
    }

    if (!m_triggerMonitor) {
        std::weak_ptr<AppModel> weak = weak_from_this();
        m_triggerMonitor = TriggerMonitor::create(m_executor, m_clock, m_triggerSources, m_readPower, [weak] {
            if (auto model = weak.lock())
                model->refreshTriggers();
        });
    }
    // Hold the monitor through the reconcile: a commit in it may stop and drop it.
    const auto monitor = m_triggerMonitor;
    monitor->configure(enabled);
    reconcileTriggers(monitor->read());
    // Schedules only when the reconcile did not replace or drop the monitor.
    if (m_triggerMonitor == monitor)
        monitor->schedule(nextTriggerWakeUp(enabled));
}

// Returns the earliest of three kinds of time: schedule boundaries, pause ends strictly after now,
// and the evaluator's next evaluation. Example: boundary 10:00, pause end 09:30, evaluation 09:45
// gives 09:30. Returns nullopt when none of them exists.
std::optional<Date> AppModel::nextTriggerWakeUp(const std::vector<TriggerRule>& enabledRules) const {
    const Date now = m_clock.now();
    const Calendar calendar = Calendar::current();
    std::optional<Date> boundary;
    auto consider = [](std::optional<Date>& earliest, Date candidate) {
        if (!earliest || candidate.secondsSince2001 < earliest->secondsSince2001)
            earliest = candidate;
    };
    for (const auto& rule : enabledRules) {
        for (const auto& criterion : rule.criteria)
            if (const auto* schedule = std::get_if<TriggerCriterion::Schedule>(&criterion.payload))
                if (const auto next = schedule->schedule.nextBoundary(now, calendar))
                    consider(boundary, *next);
        if (rule.pausedUntil && rule.pausedUntil->secondsSince2001 > now.secondsSince2001)
            consider(boundary, *rule.pausedUntil);
    }
    std::optional<Date> wakeUp = boundary;
    if (const auto evaluation = m_triggerEvaluator.nextEvaluation(now, m_clock.uptime()))
        consider(wakeUp, *evaluation);
    return wakeUp;
}

void AppModel::stopTriggerMonitor() {
    // The member is already empty when stop() runs.
    if (auto monitor = std::move(m_triggerMonitor)) {
        m_triggerMonitor.reset();
        monitor->stop();
    }
}

// Skipped while settings recovery is pending. The power read here replaces whatever power the
// inputs carried, and the engine receives it before evaluation.
void AppModel::reconcileTriggers(const TriggerInputs& inputs) {
    if (m_stopped || m_preparingToQuit || m_updater->blocksNewWork() || m_settingsRecoveryIssue)
        return;
    const Date now = m_clock.now();
    m_lastTriggerInputs = inputs;
    m_lastTriggerInputs.power = m_readPower();

    const std::vector<Hold> before = m_engine->holds();
    m_engine->updatePower(m_lastTriggerInputs.power, now);

    std::vector<TriggerRule> rules = m_triggerRules;
    // Global triggersEnabled masks each rule on a copy; the stored rules keep their own flags.
    for (auto& rule : rules)
        rule.enabled = rule.enabled && m_preferences.triggersEnabled;
    m_triggerEvaluator.reconcile(rules, m_lastTriggerInputs, *m_engine, now, m_clock.uptime());
    assign(m_triggerStatuses, m_triggerEvaluator.statuses(), ModelField::triggerStatuses);

    // Commits only when the evaluator actually changed the holds.
    if (m_engine->holds() != before) {
        engineChanged();
        commit(true, true);
    }
    updateTriggerLidStatuses();
}

// The rule replaces the one with the same id or is appended. The limit is checked afterwards, so
// an edit passes at the limit while one new rule more throws.
void AppModel::saveTrigger(const TriggerRule& rule) {
    if (const auto message = rule.validationMessage())
        throw TriggerConfigurationError(*message);
    std::vector<TriggerRule> rules = m_triggerRules;
    const auto same = std::find_if(rules.begin(), rules.end(), [&](const TriggerRule& r) { return r.id == rule.id; });
    if (same != rules.end())
        *same = rule;
    else
        rules.push_back(rule);
    if (rules.size() > TriggerStore::maximumRules)
        throw TriggerConfigurationError(std::string(TriggerConfigurationError::tooManyRules));
    writeTriggers(rules);
    refreshTriggers();
}

// Saves first, so a store failure throws before anything in memory changes. changed holds the
// rules that were edited or removed; newly added rules are never in it.
void AppModel::writeTriggers(const std::vector<TriggerRule>& rules) {
    TriggerStore(stateDirectory()).save(rules);

    std::set<UUID> changed;
    for (const auto& current : m_triggerRules) {
        const auto updated =
            std::find_if(rules.begin(), rules.end(), [&](const TriggerRule& r) { return r.id == current.id; });
        if (updated == rules.end() || !(*updated == current))
            changed.insert(current.id);
    }
    resetTriggerLidArming(changed);
    const auto owned = m_triggerEvaluator.activeHoldIDs();
    bool engineTouched = false;
    for (const auto& id : changed)
        if (const auto hold = owned.find(id); hold != owned.end()) {
            m_engine->setClosedLid(hold->second, false);
            engineTouched = true;
        }
    if (engineTouched)
        engineChanged();
    assign(m_triggerRules, rules, ModelField::triggerRules);
}

void AppModel::resumeTrigger(UUID id) {
    const auto found =
        std::find_if(m_triggerRules.begin(), m_triggerRules.end(), [&](const TriggerRule& r) { return r.id == id; });
    // An unknown id is ignored. A save error becomes the message and the evaluator is not touched.
    if (found == m_triggerRules.end())
        return;
    TriggerRule resumed = *found;
    resumed.enabled = true;
    resumed.pausedUntil.reset();
    try {
        saveTrigger(resumed);
    } catch (const std::exception& error) {
        setMessage(std::string(error.what()));
        return;
    }
    // The hold the rule still owns ends here; it is saved even when no refresh follows.
    const std::vector<Hold> before = m_engine->holds();
    m_triggerEvaluator.resume(id, *m_engine, m_clock.now());
    if (m_engine->holds() != before) {
        engineChanged();
        commit(true, true);
    }
    refreshTriggers();
}

// An unknown id still rewrites the store with the unchanged list; a write error becomes the
// message.
void AppModel::removeTrigger(UUID id) {
    std::vector<TriggerRule> rules;
    for (const auto& rule : m_triggerRules)
        if (rule.id != id)
            rules.push_back(rule);
    try {
        writeTriggers(rules);
    } catch (const std::exception& error) {
        setMessage(std::string(error.what()));
        return;
    }
    reconcileTriggers(m_lastTriggerInputs);
    refreshTriggers();
}

} // namespace oculant

namespace oculant {

std::shared_ptr<WiFiAccess> AppModel::wifiAccess() const {
    return m_triggerSources->wifiAccess(m_executor);
}

std::shared_ptr<BluetoothAccess> AppModel::bluetoothAccess() const {
    return m_triggerSources->bluetoothAccess(m_executor);
}

// Reads the same clock that the trigger code uses.
Date AppModel::currentDate() const {
    return m_clock.now();
}

} // namespace oculant

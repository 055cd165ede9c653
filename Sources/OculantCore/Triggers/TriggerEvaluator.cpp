/*
 * Drives trigger holds on a WakeEngine from rule evaluations, keeping a Runtime record per rule id
 * between calls. `reconcile` first drops the state of rules no longer listed. It then walks each
 * listed rule through the inactive, waiting, grace, suppressed, dwell and holding cases, starting
 * or stopping engine holds and recording one status text per rule. `nextEvaluation` reads the same
 * Runtime timestamps to find when a dwell or grace period next runs out. `resume` discards one
 * rule's record so the next `reconcile` starts that rule afresh.
 */
#include "OculantCore/Triggers/TriggerEvaluator.h"

#include <algorithm>
#include <set>

namespace oculant {

namespace {

// A hold the evaluator owns but the engine no longer lists was ended outside this evaluator.
bool engineHasHold(const WakeEngine& engine, const UUID& id) {
    const auto& holds = engine.holds();
    return std::any_of(holds.begin(), holds.end(), [&](const Hold& hold) { return hold.id == id; });
}

} // namespace

std::map<UUID, UUID> TriggerEvaluator::activeHoldIDs() const {
    std::map<UUID, UUID> result;
    for (const auto& [ruleID, runtime] : m_runtime)
        if (runtime.holdID)
            result.emplace(ruleID, *runtime.holdID);
    return result;
}

// The engine is stopped only when a hold is owned, and the id is cleared either way, so calling
// this without a hold leaves the engine untouched.
void TriggerEvaluator::endHold(Runtime& runtime, HoldEndReason reason, WakeEngine& engine, Date now) {
    if (runtime.holdID)
        engine.stop(*runtime.holdID, reason, now);
    runtime.holdID.reset();
}

void TriggerEvaluator::reconcile(const std::vector<TriggerRule>& rules, const TriggerInputs& inputs,
                                 WakeEngine& engine, Date now, double uptime, const Calendar& calendar) {
    // 1. The ids of the rules in force.
    std::set<UUID> listed;
    for (const auto& rule : rules)
        listed.insert(rule.id);

    // 2. Rules that went away lose their runtime and their hold, in the order they were listed.
    for (const auto& id : m_order) {
        // Walking m_order first ends holds in the previous listing order. The loop after it
        // catches any runtime whose id is missing from m_order.
        if (listed.count(id))
            continue;
        auto it = m_runtime.find(id);
        if (it == m_runtime.end())
            continue;
        endHold(it->second, HoldEndReason::reconfigured, engine, now);
        m_runtime.erase(it);
    }
    for (auto it = m_runtime.begin(); it != m_runtime.end();) {
        if (listed.count(it->first)) {
            ++it;
            continue;
        }
        endHold(it->second, HoldEndReason::reconfigured, engine, now);
        it = m_runtime.erase(it);
    }

    // 3. Statuses are rebuilt from scratch.
    m_statuses.clear();
    m_order.clear();

    // 4. Each rule in display order.
    for (const auto& rule : rules) {
        // A rule id listed twice is added to m_order once, and both entries share one Runtime and
        // one status slot.
        if (std::find(m_order.begin(), m_order.end(), rule.id) == m_order.end())
            m_order.push_back(rule.id);

        auto found = m_runtime.find(rule.id);
        if (found == m_runtime.end())
            found = m_runtime.emplace(rule.id, Runtime(rule)).first;
        Runtime& runtime = found->second;
        std::string& status = m_statuses[rule.id];

        // A changed rule starts over.
        if (!(runtime.rule == rule)) {
            endHold(runtime, HoldEndReason::reconfigured, engine, now);
            runtime = Runtime(rule);
        }

        // Inactive: off, automation paused, the rule paused, or invalid.
        const auto validation = rule.validationMessage();
        const bool inactive = !rule.enabled || engine.automationPaused() ||
                              (rule.pausedUntil && *rule.pausedUntil > now) || validation.has_value();
        if (inactive) {
            endHold(runtime, HoldEndReason::reconfigured, engine, now);
            runtime = Runtime(rule);
            // An invalid rule shows its validation message. A valid inactive rule shows Paused
            // when enabled (automation or rule paused) and Off otherwise.
            status = validation ? *validation : std::string(rule.enabled ? Status::paused : Status::off);
            continue;
        }

        if (!rule.matches(inputs, now, calendar)) {
            // Conditions do not hold: end the hold once the grace period is over.
            runtime.matchedSince.reset();
            runtime.suppressed = false;
            // Grace is timed from the first non-matching reconcile. With missingSince 100 and
            // graceSeconds 30, at uptime 129 the hold stays (Ending), and at 130 it ends.
            if (!runtime.missingSince)
                runtime.missingSince = uptime;
            if (rule.graceSeconds <= uptime - *runtime.missingSince)
                endHold(runtime, HoldEndReason::conditionEnded, engine, now);
            status = std::string(runtime.holdID ? Status::ending : Status::waiting);
            continue;
        }

        // Conditions hold.
        runtime.missingSince.reset();
        if (runtime.holdID && !engineHasHold(engine, *runtime.holdID)) {
            // The user, or a safety rule, ended the hold: stay off until the conditions change.
            runtime.holdID.reset();
            runtime.suppressed = true;
        }
        if (runtime.suppressed) {
            status = std::string(Status::suppressed);
            continue;
        }
        if (!runtime.matchedSince)
            runtime.matchedSince = uptime;
        // With matchedSince 50 and dwellSeconds 10, the hold starts at the first reconcile at
        // uptime 60 or later.
        if (rule.dwellSeconds > uptime - *runtime.matchedSince) {
            status = std::string(Status::dwelling);
            continue;
        }
        if (!runtime.holdID) {
            // If the engine refuses, no hold is recorded and the status shows the refusal. Because
            // holdID stays empty, the next reconcile tries again.
            try {
                const Hold hold = engine.start({.source = HoldSource::trigger,
                                                .label = rule.name,
                                                .displayAwake = rule.displayAwake,
                                                .lowPowerOverride = rule.lowPowerOverride},
                                               now);
                runtime.holdID = hold.id;
            } catch (const WakeError& refusal) {
                status = std::string(refusal.description());
                continue;
            }
        }
        status = std::string(Status::keepingAwake);
    }
}

std::optional<Date> TriggerEvaluator::nextEvaluation(Date now, double uptime) const {
    std::optional<Date> earliest;
    for (const auto& [id, runtime] : m_runtime) {
        std::optional<double> deadline;
        // Only two kinds of pending deadline exist. One is a dwell before a hold starts; the other
        // is a grace period while a hold is kept after the match is lost. Suppressed rules wait on
        // a change of inputs, not on time.
        if (!runtime.holdID && !runtime.suppressed && runtime.matchedSince)
            deadline = *runtime.matchedSince + runtime.rule.dwellSeconds;
        else if (runtime.holdID && runtime.missingSince)
            deadline = *runtime.missingSince + runtime.rule.graceSeconds;
        if (!deadline || !(*deadline > uptime))
            continue;
        // The remaining uptime is added to the wall clock. For example, a deadline of 130 at
        // uptime 120 gives now plus 10 s.
        const Date at = now.adding(*deadline - uptime);
        if (!earliest || at < *earliest)
            earliest = at;
    }
    return earliest;
}

// Unknown ids are ignored. Erasing the Runtime also clears suppression, so the rule can start a
// new hold once its dwell passes again.
void TriggerEvaluator::resume(const UUID& id, WakeEngine& engine, Date now) {
    auto it = m_runtime.find(id);
    if (it == m_runtime.end())
        return;
    endHold(it->second, HoldEndReason::reconfigured, engine, now);
    m_runtime.erase(it);
}

} // namespace oculant

/*
 * Arms closed lid for trigger rules and runs the passes that turn closed lid on for the holds of
 * armed rules. armClosedLidTrigger is a chain of callbacks: setup, battery warning and state
 * refresh. It then re-checks the model, commits, and adds the id to m_armedClosedLidTriggers.
 * queueTriggerClosedLid keeps at most one pass in m_triggerLidTask. continueTriggerLidPass walks
 * its candidates one at a time through setClosedLid callbacks, and endTriggerLidPass queues the
 * next pass before waking any waiters. Callbacks capture weak pointers, so once the model is gone
 * a step reports CancellationError or does nothing.
 */
#include "OculantModel/AppModel.h"

#include "OculantControl/Protocol/InputError.h"
#include "OculantCore/ClosedLid/CancellationError.h"
#include "OculantServices/ClosedLid/ClosedLidControlling.h"
#include "OculantServices/ClosedLid/ClosedLidFailure.h"
#include "OculantServices/ClosedLid/ClosedLidPermissionManaging.h"
#include "OculantServices/Updates/AppUpdating.h"
#include "OculantPlatform/Foundation/Clock.h"

#include <algorithm>
#include <utility>

namespace oculant {

// Closed lid for trigger holds: a rule armed in this run gets closed lid turned on for its hold
// by the trigger pass, one hold at a time. Nothing of this is saved.

namespace {

constexpr const char* finishFirst =
    "Finish the current closed-lid permission change before arming a trigger.";
constexpr const char* enableFirst = "Enable this trigger and its closed-lid option first.";
constexpr const char* notReady = "Closed-lid isn't ready. Check Closed Lid settings before arming a trigger.";
constexpr const char* notSaved = "Couldn't save awake state.";
constexpr const char* disarmed = "Closed-lid disarmed. Arm this trigger again to continue.";
constexpr const char* passFailed = "Closed-lid triggers disarmed: ";

std::exception_ptr inputError(std::string text) {
    return std::make_exception_ptr(InputError(std::move(text)));
}

} // namespace

// Each refusal reports through done with an exception_ptr, and success ends with done(nullptr).
void AppModel::armClosedLidTrigger(UUID id, ClosedLidDone done) {
    // 1. The gate sets its own message.
    if (!allowNewWork(false))
        return done(inputError(finishFirst));
    // 2.
    if (m_armingClosedLidTrigger || m_closedLidPermission->busy() || m_closedLid->busy() ||
        m_pendingLidRequest)
        return done(inputError(finishFirst));
    // 3.
    if (m_engine->automationPaused())
        return done(std::make_exception_ptr(WakeError(WakeError::Code::automationPaused)));
    // 4.
    const auto rule = std::find_if(m_triggerRules.begin(), m_triggerRules.end(),
                                   [&](const TriggerRule& candidate) { return candidate.id == id; });
    // A rule paused until a time after now is refused; a pause ending exactly at now does not
    // block.
    const Date now = m_clock.now();
    if (!m_preferences.triggersEnabled || rule == m_triggerRules.end() || !rule->enabled ||
        !rule->closedLid || (rule->pausedUntil && *rule->pausedUntil > now))
        return done(inputError(enableFirst));
    // The copy is compared at step 10, so any edit to the rule while the questions are pending
    // cancels the arming.
    const TriggerRule copy = *rule;

    std::weak_ptr<AppModel> weak = weak_from_this();
    // 5.
    requireClosedLidSetup([weak, id, copy, done](std::exception_ptr error) {
        auto model = weak.lock();
        if (error || !model)
            return done(error ? error : std::make_exception_ptr(CancellationError()));
        // 6.
        model->assign(model->m_armingClosedLidTrigger, std::optional<UUID>(id),
                      ModelField::armingClosedLidTrigger);
        // If m_triggerLidRevision differs at step 10, the arming is cancelled.
        const UUID revision = model->m_triggerLidRevision;
        // 7. Every failure from here on ends the arming.
        auto fail = [weak, done](std::exception_ptr failure) {
            if (auto owner = weak.lock()) {
                owner->assign(owner->m_armingClosedLidTrigger, std::optional<UUID>(),
                              ModelField::armingClosedLidTrigger);
                owner->announceChange();
            }
            done(failure);
        };
        // 8. The question, when asked, answers later; step 10 finds what changed meanwhile.
        model->confirmClosedLidBatteryWarning(
            true, [weak, id, copy, revision, done, fail](std::exception_ptr refused) {
                auto confirmed = weak.lock();
                if (!confirmed)
                    return done(std::make_exception_ptr(CancellationError()));
                if (refused)
                    return fail(refused);
                // 9.
                confirmed->m_closedLid->refresh(
                    [weak, id, copy, revision, done, fail](std::optional<ClosedLidFailure> failure) {
                        auto owner = weak.lock();
                        if (!owner)
                            return done(std::make_exception_ptr(CancellationError()));
                        if (failure)
                            return fail(failure->error());
                        // 10.
                        const auto current =
                            std::find_if(owner->m_triggerRules.begin(), owner->m_triggerRules.end(),
                                         [&](const TriggerRule& candidate) { return candidate.id == id; });
                        // Repeats the step 4 checks along with stop, quit and updater state,
                        // because time has passed while the questions were answered.
                        if (owner->m_triggerLidRevision != revision || owner->m_stopped ||
                            owner->m_preparingToQuit || owner->m_updater->blocksNewWork() ||
                            owner->m_engine->automationPaused() || !owner->m_preferences.triggersEnabled ||
                            current == owner->m_triggerRules.end() || !(*current == copy))
                            return fail(std::make_exception_ptr(CancellationError()));
                        // 11.
                        const auto& state = owner->m_closedLid->state();
                        if (!state || !state->ready)
                            return fail(inputError(notReady));
                        // 12.
                        if (!owner->commit(true, true))
                            return fail(inputError(owner->m_message.value_or(notSaved)));
                        // 13.
                        std::set<UUID> armed = owner->m_armedClosedLidTriggers;
                        armed.insert(id);
                        owner->assign(owner->m_armedClosedLidTriggers, std::move(armed),
                                      ModelField::armedClosedLidTriggers);
                        owner->setMessage(std::nullopt);
                        owner->updateTriggerLidStatuses();
                        // With a pass already running this returns at once; the hold is picked up
                        // by the pass that endTriggerLidPass queues next.
                        owner->queueTriggerClosedLid();
                        owner->announceChange();
                        // 15.
                        auto settle = [weak, id, done, fail] {
                            auto settled = weak.lock();
                            if (!settled)
                                return done(std::make_exception_ptr(CancellationError()));
                            if (!settled->m_armedClosedLidTriggers.contains(id))
                                return fail(inputError(settled->m_message.value_or(disarmed)));
                            settled->assign(settled->m_armingClosedLidTrigger, std::optional<UUID>(),
                                            ModelField::armingClosedLidTrigger);
                            settled->announceChange();
                            done(nullptr);
                        };
                        // 14. A pass under way (perhaps for this rule's hold) is waited for.
                        if (owner->m_triggerLidTask)
                            owner->m_triggerLidTask->waiters.push_back(std::move(settle));
                        else
                            settle();
                    });
            });
    });
}

// Drops only this rule's arming, turns off closed lid on the hold the rule currently owns, if any,
// and passes the commit result on to synchronizeAfterTurnOff.
void AppModel::disarmClosedLidTrigger(UUID id, ClosedLidDone done) {
    // 1.
    resetTriggerLidArming(std::set<UUID>{id});
    // 2.
    const auto active = m_triggerEvaluator.activeHoldIDs();
    if (const auto hold = active.find(id); hold != active.end()) {
        m_engine->setClosedLid(hold->second, false);
        engineChanged();
    }
    // 3. to 5.
    synchronizeAfterTurnOff(commit(true, true), std::move(done));
}

// Returns hold ids in rule order. The result is empty whenever the model is stopping, updates
// block new work, automation is paused or triggers are off.
std::vector<UUID> AppModel::triggerLidCandidates() const {
    // 1.
    if (m_stopped || m_preparingToQuit || m_updater->blocksNewWork() || m_engine->automationPaused() ||
        !m_preferences.triggersEnabled)
        return {};
    // 2.-3. The holds of armed closed-lid rules that do not keep the lid closed yet. Usually no
    // such rule holds one, and then the holds are not read at all.
    const auto active = m_triggerEvaluator.activeHoldIDs();
    std::vector<UUID> armed;
    for (const auto& rule : m_triggerRules) {
        const auto hold = active.find(rule.id);
        if (rule.closedLid && m_armedClosedLidTriggers.contains(rule.id) && hold != active.end())
            armed.push_back(hold->second);
    }
    if (armed.empty())
        return {};
    std::set<UUID> open;
    for (const auto& hold : m_engine->holds())
        if (!hold.wantsClosedLid())
            open.insert(hold.id);
    std::vector<UUID> candidates;
    for (const UUID& id : armed)
        if (open.contains(id))
            candidates.push_back(id);
    return candidates;
}

// Any other closed-lid activity blocks a pass from starting or continuing.
bool AppModel::triggerLidPassMayRun() const {
    return !m_lidChange && !m_closedLid->busy() && !m_closedLidPermission->busy() && !m_pendingLidRequest;
}

// At most one pass exists at a time. It is posted to the executor, so it starts after the current
// call returns. The pass is captured strongly so its cancelled flag and waiters outlive
// m_triggerLidTask.
void AppModel::queueTriggerClosedLid() {
    // 1.
    if (m_triggerLidTask || !triggerLidPassMayRun())
        return;
    auto candidates = triggerLidCandidates();
    if (candidates.empty())
        return;
    // 2.
    m_triggerLidTask = std::make_shared<TriggerLidPass>();
    std::weak_ptr<AppModel> weak = weak_from_this();
    m_executor.post([weak, pass = m_triggerLidTask, candidates = std::move(candidates)] {
        if (auto model = weak.lock())
            model->continueTriggerLidPass(pass, candidates, 0);
    });
}

// Candidates are re-checked at each step because holds and arming may change between asynchronous
// setClosedLid calls. A skipped candidate advances synchronously; the others advance from the
// callback.
void AppModel::continueTriggerLidPass(const std::shared_ptr<TriggerLidPass>& pass,
                                      const std::vector<UUID>& candidates, std::size_t index) {
    // 3.1 A cancelled pass, or other closed-lid work, ends it.
    if (index >= candidates.size() || pass->cancelled || !triggerLidPassMayRun())
        return endTriggerLidPass(pass);
    const UUID candidate = candidates[index];
    auto isCandidate = [this, candidate] {
        const auto current = triggerLidCandidates();
        return std::find(current.begin(), current.end(), candidate) != current.end();
    };
    // 3.2
    if (!isCandidate())
        return continueTriggerLidPass(pass, candidates, index + 1);
    // 3.3 Never with the battery warning: arming asked for it.
    std::weak_ptr<AppModel> weak = weak_from_this();
    setClosedLid(candidate, true, false, true, [weak, pass, candidates, index](std::exception_ptr error) {
        auto model = weak.lock();
        if (!model)
            return;
        if (!error)
            return model->continueTriggerLidPass(pass, candidates, index + 1);
        const UUID failed = candidates[index];
        const auto current = model->triggerLidCandidates();
        // 3.4 A hold that stopped qualifying meanwhile is let go quietly.
        if (std::find(current.begin(), current.end(), failed) == current.end())
            return model->continueTriggerLidPass(pass, candidates, index + 1);
        // A failure on a hold that still qualifies disarms every rule, clears the requests and
        // shows passFailed plus the failure text. The pass then ends without trying the remaining
        // candidates.
        model->resetTriggerLidArming();
        model->m_engine->clearClosedLidRequests();
        model->engineChanged();
        model->setMessage(std::string(passFailed) + ClosedLidFailure(error).text());
        model->commit(true, true);
        model->endTriggerLidPass(pass);
    });
}

// Only the current pass clears m_triggerLidTask. The waiters are swapped out before they are
// called, so callbacks that add waiters do not change the list being run.
void AppModel::endTriggerLidPass(const std::shared_ptr<TriggerLidPass>& pass) {
    // 4. Whoever waits for the pass hears of its end after a next pass was queued.
    if (m_triggerLidTask == pass)
        m_triggerLidTask.reset();
    updateTriggerLidStatuses();
    announceChange();
    queueTriggerClosedLid();
    for (auto& waiter : std::exchange(pass->waiters, {}))
        waiter();
}

// Starts from m_triggerStatuses so that entries for other rules are kept. Each closed-lid rule
// with a hold is rewritten from the evaluator's text plus one suffix: "closed-lid armed" when the
// hold wants closed lid, "closed-lid waiting" when the rule is armed but the hold does not yet,
// and otherwise "arm closed-lid to use it".
void AppModel::updateTriggerLidStatuses() {
    // 1.
    const auto active = m_triggerEvaluator.activeHoldIDs();
    // The holds are looked up only for closed-lid rules that hold one (usually none).
    const bool anyClosedLidHold = std::ranges::any_of(
        m_triggerRules, [&](const auto& rule) { return rule.closedLid && active.contains(rule.id); });
    std::map<UUID, const Hold*> holds;
    if (anyClosedLidHold)
        for (const auto& hold : m_engine->holds())
            holds.emplace(hold.id, &hold);
    const auto& evaluated = m_triggerEvaluator.statuses();
    // 2. Always from the evaluator's text, so repeated calls never stack suffixes.
    std::map<UUID, std::string> statuses = m_triggerStatuses;
    for (const auto& rule : m_triggerRules) {
        const auto hold = active.find(rule.id);
        if (!rule.closedLid || hold == active.end() || !holds.contains(hold->second))
            continue;
        const auto base = evaluated.find(rule.id);
        const std::string suffix = holds.at(hold->second)->wantsClosedLid()     ? "closed-lid armed"
                                   : m_armedClosedLidTriggers.contains(rule.id) ? "closed-lid waiting"
                                                                                : "arm closed-lid to use it";
        statuses[rule.id] =
            (base != evaluated.end() ? base->second : std::string(TriggerEvaluator::Status::keepingAwake)) +
            "; " + suffix;
    }
    assign(m_triggerStatuses, std::move(statuses), ModelField::triggerStatuses);
}

} // namespace oculant

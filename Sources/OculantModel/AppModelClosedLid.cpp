/*
 * Turns closed lid on and off for single holds through an asynchronous controller, keeping each
 * hold's flag in step with what the controller confirmed. `setClosedLid` gates a request, records
 * it as the one pending request, and sets the flag only when the controller answers and the
 * request is still valid. A failure saves and calls `synchronizeClosedLid`, which waits for any
 * queued reset and then disables the controller when no hold wants closed lid.
 * `queueClosedLidReset` posts at most one disable at a time, with `m_lidChange` collecting the
 * callbacks that wait for it. A loss of closed lid, at run time or found at launch, is kept so the
 * user can be told while the affected holds still run.
 */
#include "OculantModel/AppModel.h"

#include "OculantControl/Protocol/InputError.h"
#include "OculantCore/ClosedLid/CancellationError.h"
#include "OculantCore/ClosedLid/ClosedLidStopReason.h"
#include "OculantServices/ClosedLid/ClosedLidControlling.h"
#include "OculantServices/ClosedLid/ClosedLidPermissionManaging.h"
#include "OculantServices/ClosedLid/HelperClientError.h"
#include "OculantServices/ClosedLid/HelperMigrating.h"
#include "OculantServices/Feedback/FeedbackControlling.h"
#include "OculantModel/ModelText.h"
#include "OculantServices/Updates/AppUpdating.h"
#include "OculantPlatform/Foundation/Clock.h"

#include <algorithm>

namespace oculant {

// Closed-lid holds: a hold asks for closed lid through its flag, which is set only after the
// controller confirmed; the closed-lid reset turns closed lid off once no hold asks for it.

namespace {

constexpr const char* permissionChanging = "Oculant is finishing a closed-lid permission change.";
constexpr const char* alreadyChanging = "Closed-lid is already changing. Wait for it to finish.";
constexpr const char* reviewWarning = "Enable closed-lid from the menu once to review the battery warning.";

std::string describe(const std::exception_ptr& error) { return ClosedLidFailure(error).text(); }

std::exception_ptr cancellation() { return std::make_exception_ptr(CancellationError()); }

// The helper counts as confirmed only when both its effective and stored readbacks report false.
bool confirmsOff(const HelperState& state) {
    return state.readback.effectiveDisabled == false && state.readback.storedDisabled == false;
}

} // namespace

ClosedLidPolicy AppModel::closedLidPolicy() const {
    ClosedLidPolicy policy;
    policy.batteryFloor = m_preferences.closedLidBatteryFloor;
    // Minutes become seconds: 30 minutes gives 1800.
    policy.maximumBatteryClosedSeconds = static_cast<double>(m_preferences.closedLidBatteryMinutes) * 60;
    policy.acOnly = m_preferences.closedLidACOnly;
    policy.overrideLowPower = m_preferences.overrideLowPower;
    return policy;
}

// Returns the trigger rule whose active hold this is, or nullopt for a hold no trigger started.
std::optional<UUID> AppModel::triggerRuleID(UUID holdID) const {
    for (const auto& [rule, hold] : m_triggerEvaluator.activeHoldIDs())
        if (hold == holdID)
            return rule;
    return std::nullopt;
}

void AppModel::setClosedLid(UUID id, bool enabled, bool allowPrompt, bool requireAutomation, ClosedLidDone done) {
    // 1. Gate.
    if (m_stopped || m_preparingToQuit || m_updater->blocksNewWork() || m_helperMigration->running() ||
        m_closedLidPermission->busy()) {
        done(std::make_exception_ptr(HelperClientError::rejected(permissionChanging)));
        return;
    }
    // 2. The hold.
    const auto& holds = m_engine->holds();
    if (std::none_of(holds.begin(), holds.end(), [&](const Hold& hold) { return hold.id == id; })) {
        done(std::make_exception_ptr(WakeError(WakeError::Code::holdNotFound)));
        return;
    }
    std::weak_ptr<AppModel> weak = weak_from_this();

    // 3. Turning off.
    if (!enabled) {
        // Turning off disarms the rule that started the hold and drops a pending request for it; a
        // late enable answer for that request then fails its operation check and cannot set the
        // flag.
        if (const auto rule = triggerRuleID(id))
            resetTriggerLidArming(std::set<UUID>{*rule});
        if (m_pendingLidRequest && m_pendingLidRequest->id == id)
            m_pendingLidRequest.reset();
        m_engine->setClosedLid(id, false);
        engineChanged();
        // The commit result is carried along so that a failed save is reported once the controller
        // is in step.
        synchronizeAfterTurnOff(commit(true, true), std::move(done));
        return;
    }

    // 4. Turning on.
    if (requireAutomation && m_engine->automationPaused()) {
        done(std::make_exception_ptr(WakeError(WakeError::Code::automationPaused)));
        return;
    }
    // Only one enable runs at a time, and none while the battery warning is on screen.
    if (m_pendingLidRequest || m_closedLid->busy()) {
        done(std::make_exception_ptr(HelperClientError::rejected(alreadyChanging)));
        return;
    }
    if (m_batteryWarningOpen) {
        done(std::make_exception_ptr(HelperClientError::rejected(alreadyChanging)));
        return;
    }
    // The retry passes allowPrompt false, so it cannot open a second warning.
    if (allowPrompt && needsClosedLidBatteryAnswer()) {
        // The question answers later: the request starts again from the top, since anything
        // may have changed meanwhile, and no longer asks.
        confirmClosedLidBatteryWarning(true, [weak, id, requireAutomation, done](std::exception_ptr error) {
            auto model = weak.lock();
            if (!model)
                return done(cancellation());
            if (error)
                return done(error);
            model->setClosedLid(id, true, false, requireAutomation, done);
        });
        return;
    }
    std::exception_ptr refused;
    // Without a prompt the warning check answers synchronously: nothing when no answer is needed,
    // a rejection otherwise.
    confirmClosedLidBatteryWarning(false, [&refused](std::exception_ptr error) { refused = error; });
    if (refused) {
        done(refused);
        return;
    }
    // A fresh operation id lets each callback clear the pending request only if it is still its
    // own, not a later one.
    const UUID operation = UUID::random();
    const ClosedLidPolicy policy = closedLidPolicy();
    m_pendingLidRequest = PendingLidRequest{operation, id, policy, requireAutomation};

    // Every way out drops this request if it is still the pending one.
    auto exit = [weak, operation, done](std::exception_ptr error) {
        if (auto model = weak.lock()) {
            if (model->m_pendingLidRequest && model->m_pendingLidRequest->operation == operation)
                model->m_pendingLidRequest.reset();
            model->queueTriggerClosedLid();
        }
        done(error);
    };
    // A failure saves the holds and turns closed lid off again unless another hold needs it,
    // which releases a lease the controller may have taken.
    auto failed = [weak, operation, exit](std::exception_ptr error) {
        auto model = weak.lock();
        if (!model)
            return exit(error);
        if (model->m_pendingLidRequest && model->m_pendingLidRequest->operation == operation)
            model->m_pendingLidRequest.reset();
        model->commit(true, true);
        model->synchronizeClosedLid([exit, error](std::exception_ptr synchronizeError) {
            exit(synchronizeError ? synchronizeError : error);
        });
    };
    // The answer is checked again after a power refresh: the request may have been dropped,
    // replaced, or voided by settings, power, expiry or pausing meanwhile. Only then is the flag
    // set, the message and loss cleared, and the holds saved; a failed save clears the flag again
    // and goes the failure route.
    auto answered = [weak, operation, id, exit, failed](std::optional<ClosedLidFailure> failure) {
        auto model = weak.lock();
        if (!model)
            return exit(cancellation());
        if (failure)
            return failed(failure->error());
        model->m_engine->updatePower(model->m_readPower(), model->m_clock.now());
        model->engineChanged();
        if (!model->m_pendingLidRequest || model->m_pendingLidRequest->operation != operation ||
            !model->validPendingLidRequest())
            return failed(cancellation());
        model->m_engine->setClosedLid(id, true);
        model->setMessage(std::nullopt);
        model->m_closedLidLoss.reset();
        if (model->commit(true, true))
            return exit(nullptr);
        const std::string text = model->m_message.value_or(std::string(ModelText::closedLidNotSaved));
        model->m_engine->setClosedLid(id, false);
        failed(std::make_exception_ptr(InputError(text)));
    };
    // A lease already held for another hold is renewed and keeps its policy.
    if (m_closedLid->hasLease())
        m_closedLid->heartbeat(std::move(answered));
    else
        m_closedLid->enable(policy, std::move(answered));
}

bool AppModel::needsClosedLidBatteryAnswer() const {
    // An answer is needed only on battery and only until the warning has been accepted once.
    return m_readPower().onBattery && !m_preferences.closedLidBatteryWarningAccepted;
}

void AppModel::confirmClosedLidBatteryWarning(bool allowPrompt, ClosedLidDone done) {
    if (!needsClosedLidBatteryAnswer())
        return done(nullptr);
    // With no prompt allowed, no handler, or a warning already open, the request is refused at
    // once.
    if (!allowPrompt || !onClosedLidBatteryWarning || m_batteryWarningOpen)
        return done(std::make_exception_ptr(HelperClientError::rejected(reviewWarning)));
    m_batteryWarningOpen = true;
    std::weak_ptr<AppModel> weak = weak_from_this();
    onClosedLidBatteryWarning([weak, done = std::move(done)](bool accepted) {
        auto model = weak.lock();
        if (!model)
            return done(cancellation());
        model->m_batteryWarningOpen = false;
        if (!accepted)
            return done(std::make_exception_ptr(HelperClientError::rejected(reviewWarning)));
        // Acceptance is stored in the settings, so the warning is not asked again; a failure to
        // apply them is reported as the error.
        AppSettings acceptedSettings = model->m_preferences;
        acceptedSettings.closedLidBatteryWarningAccepted = true;
        try {
            model->applySettings(acceptedSettings);
        } catch (...) {
            return done(std::current_exception());
        }
        done(nullptr);
    });
}

bool AppModel::validPendingLidRequest() const {
    if (!m_pendingLidRequest)
        return false;
    const PendingLidRequest& request = *m_pendingLidRequest;
    // A request started by a trigger rule stays valid only while that rule is still armed.
    if (request.automated)
        if (const auto rule = triggerRuleID(request.id); rule && !m_armedClosedLidTriggers.contains(*rule))
            return false;
    if (m_stopped || m_preparingToQuit || m_updater->blocksNewWork())
        return false;
    // A change of the closed-lid settings while the enable ran voids it.
    if (!(request.policy == closedLidPolicy()))
        return false;
    if (request.automated && m_engine->automationPaused())
        return false;
    const Date now = m_clock.now();
    const auto& holds = m_engine->holds();
    // The hold must still exist and not have expired.
    return std::any_of(holds.begin(), holds.end(), [&](const Hold& hold) {
        return hold.id == request.id && (!hold.expiry || *hold.expiry > now);
    });
}

void AppModel::synchronizeClosedLid(ClosedLidDone done) {
    // A reset is queued first; if one is in flight the check waits for it, so the controller is
    // never disabled twice at once.
    queueClosedLidReset();
    std::weak_ptr<AppModel> weak = weak_from_this();
    auto afterReset = [weak, done](std::exception_ptr error) {
        auto model = weak.lock();
        if (error || !model)
            return done(error);
        if (model->m_engine->desiredState().closedLid)
            return done(nullptr);
        // An unknown controller state, or one already confirmed off, needs nothing further.
        const auto& state = model->m_closedLid->state();
        if (!state || confirmsOff(*state))
            return done(nullptr);
        model->m_closedLid->disable([done](std::optional<ClosedLidFailure> failure) {
            done(failure ? failure->error() : nullptr);
        });
    };
    if (m_lidChange) {
        m_lidChange->push_back(std::move(afterReset));
        return;
    }
    afterReset(nullptr);
}

void AppModel::synchronizeAfterTurnOff(bool saved, ClosedLidDone done) {
    std::weak_ptr<AppModel> weak = weak_from_this();
    synchronizeClosedLid([weak, saved, done = std::move(done)](std::exception_ptr error) {
        auto model = weak.lock();
        // A save failure counts as an error only when synchronizing succeeded, so the controller's
        // error takes precedence.
        if (!error && !saved)
            error = std::make_exception_ptr(InputError(
                model && model->m_message ? *model->m_message : std::string(ModelText::closedLidNotSaved)));
        done(error);
    });
}

void AppModel::queueClosedLidReset() {
    // Nothing is queued while a hold wants closed lid, a valid enable is pending, a reset is
    // already queued, or the controller holds no lease and has no enable pending.
    if (m_engine->desiredState().closedLid || validPendingLidRequest())
        return;
    if (m_lidChange)
        return;
    if (!m_closedLid->hasLease() && !m_closedLid->pendingEnable())
        return;
    // The emplaced list marks the reset as in flight until its disable answers.
    m_lidChange.emplace();
    std::weak_ptr<AppModel> weak = weak_from_this();
    // Posting runs the disable after the current work on the executor's thread.
    m_executor.post([weak] {
        auto model = weak.lock();
        if (!model)
            return;
        model->m_closedLid->disable([weak](std::optional<ClosedLidFailure> failure) {
            auto owner = weak.lock();
            if (!owner)
                return;
            std::exception_ptr error;
            if (failure) {
                error = failure->error();
                // A failed disable also voids trigger arming; the message is set unless the model
                // has stopped.
                owner->resetTriggerLidArming();
                if (!owner->m_stopped) {
                    owner->setMessage(failure->text());
                    owner->announceChange();
                }
            }
            // The waiters are moved out and the marker cleared before any runs, so a waiter that
            // synchronizes again starts a new reset instead of joining this finished one.
            std::vector<ClosedLidDone> waiting = owner->m_lidChange ? std::move(*owner->m_lidChange)
                                                                   : std::vector<ClosedLidDone>();
            owner->m_lidChange.reset();
            owner->queueTriggerClosedLid();
            for (auto& waiter : waiting)
                waiter(error);
        });
    });
}

void AppModel::ensureClosedLidOff(ClosedLidDone done) {
    // Without a lease or pending enable, a controller that is unknown or confirmed off is left
    // alone; any other state is disabled.
    if (!m_closedLid->hasLease() && !m_closedLid->pendingEnable()) {
        const auto& state = m_closedLid->state();
        if (!state || confirmsOff(*state))
            return done(nullptr);
    }
    m_closedLid->disable([done](std::optional<ClosedLidFailure> failure) { done(failure ? failure->error() : nullptr); });
}

void AppModel::sleepNow() {
    resetTriggerLidArming();
    // All holds stop and are saved before the controller sleeps, and sleep waits behind any reset
    // in flight.
    m_engine->stopAll(HoldEndReason::sleep, m_clock.now());
    engineChanged();
    commit(false, true);
    std::weak_ptr<AppModel> weak = weak_from_this();
    auto report = [weak](const std::string& text) {
        if (auto model = weak.lock()) {
            model->setMessage(text);
            model->announceChange();
        }
    };
    auto sleep = [weak, report](std::exception_ptr error) {
        auto model = weak.lock();
        if (!model)
            return;
        if (error)
            return report(describe(error));
        model->m_closedLid->sleepNow([weak, report](std::optional<ClosedLidFailure> failure) {
            if (failure)
                return report(failure->text());
            if (auto owner = weak.lock())
                owner->announceChange();
        });
    };
    if (m_lidChange)
        m_lidChange->push_back(std::move(sleep));
    else
        sleep(nullptr);
}

void AppModel::closedLidEnded(const std::string& text) {
    // Once the model has stopped, a late end notice changes nothing.
    if (m_stopped)
        return;
    resetTriggerLidArming();
    std::set<UUID> lost;
    // Holds that wanted closed lid are remembered so `closedLidLoss` can tell the user while they
    // keep running without it.
    for (const Hold& hold : m_engine->holds())
        if (hold.wantsClosedLid())
            lost.insert(hold.id);
    if (!lost.empty())
        m_closedLidLoss = ClosedLidLoss{text, std::move(lost)};
    m_engine->clearClosedLidRequests();
    engineChanged();
    setMessage(text);
    commit(true, true);
    // The feedback gets the text with the negated sound setting; the alert plays only when the
    // setting is on.
    m_feedback->closedLidEnded(text, !m_preferences.closedLidWarningSound);
    if (m_preferences.closedLidWarningSound)
        m_feedback->playAlert();
}

void AppModel::noteClosedLidLostAtLaunch(const EngineSnapshot& saved) {
    // An orderly quit or update saves no hold that asks for closed lid: one that does was saved
    // while closed lid was on, and the run ended without turning it off (a crash, a kill). The
    // engine restores such a hold without closed lid, and the watchdog, or the session guard's
    // recovery, has turned sleep back on.
    std::set<UUID> lost;
    // Only saved holds the engine still has count, so an expired hold dropped on load gives no
    // notice.
    const auto& holds = m_engine->holds();
    for (const Hold& hold : saved.holds)
        if (hold.wantsClosedLid() &&
            std::any_of(holds.begin(), holds.end(), [&](const Hold& kept) { return kept.id == hold.id; }))
            lost.insert(hold.id);
    if (lost.empty())
        return;
    const std::string text(description(ClosedLidStopReason::disconnected));
    m_closedLidLoss = ClosedLidLoss{text, std::move(lost)};
    // An existing message is kept; the loss text fills in only when there is none.
    if (!m_message)
        m_message = text;
}

std::optional<std::string> AppModel::closedLidLoss() const {
    if (!m_closedLidLoss)
        return std::nullopt;
    const auto& holds = m_engine->holds();
    // The loss is reported only while at least one of its holds still runs without closed lid;
    // once they end or regain it, nothing is shown.
    const bool running = std::any_of(holds.begin(), holds.end(), [&](const Hold& hold) {
        return m_closedLidLoss->holds.contains(hold.id) && !hold.wantsClosedLid();
    });
    if (!running)
        return std::nullopt;
    return m_closedLidLoss->text;
}

void AppModel::resetTriggerLidArming() {
    assign(m_armedClosedLidTriggers, std::set<UUID>(), ModelField::armedClosedLidTriggers);
    // A new revision voids any arming in flight along with all armed triggers.
    m_triggerLidRevision = UUID::random();
}

void AppModel::resetTriggerLidArming(const std::set<UUID>& ids) {
    // An arming in flight for one of them is voided through the revision; it stays the arming
    // in progress until it sees that, so no second arming can start meanwhile.
    const bool arming = m_armingClosedLidTrigger && ids.contains(*m_armingClosedLidTrigger);
    std::set<UUID> armed = m_armedClosedLidTriggers;
    std::erase_if(armed, [&](const UUID& id) { return ids.contains(id); });
    // Nothing changes when none of the ids was armed and no arming is in flight: with {A, B} armed
    // and ids {C}, it returns at once without a new revision.
    if (!arming && armed.size() == m_armedClosedLidTriggers.size())
        return;
    assign(m_armedClosedLidTriggers, std::move(armed), ModelField::armedClosedLidTriggers);
    m_triggerLidRevision = UUID::random();
}

} // namespace oculant

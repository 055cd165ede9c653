#include "OculantModel/Features/ClosedLidFeature.h"

#include "OculantControl/Protocol/InputError.h"
#include "OculantCore/ClosedLid/CancellationError.h"
#include "OculantCore/ClosedLid/ClosedLidStopReason.h"
#include "OculantCore/Holds/WakeEngine.h"
#include "OculantModel/Features/ClosedLidTriggers.h"
#include "OculantModel/ModelCore.h"
#include "OculantModel/ModelText.h"
#include "OculantModel/UserAsking.h"
#include "OculantPlatform/Foundation/Clock.h"
#include "OculantPlatform/Foundation/Executor.h"
#include "OculantPlatform/Foundation/Files.h"
#include "OculantServices/ClosedLid/ClosedLidControlling.h"
#include "OculantServices/ClosedLid/ClosedLidFailure.h"
#include "OculantServices/ClosedLid/HelperClientError.h"
#include "OculantServices/ClosedLid/HelperMigrating.h"
#include "OculantServices/Feedback/FeedbackControlling.h"

#include <algorithm>
#include <utility>

namespace oculant {

namespace {

constexpr const char* permissionChanging = "Oculant is finishing a closed-lid permission change.";
constexpr const char* alreadyChanging = "Closed-lid is already changing. Wait for it to finish.";
constexpr const char* reviewWarning = "Enable closed-lid from the menu once to review the battery warning.";
constexpr const char* setUpFirst = "Set up closed-lid permission in Oculant first.";
constexpr std::string_view noticeMarker = "helper-approval-notice-shown";
constexpr std::string_view noticeText =
    "Closed-lid mode now uses a one-time administrator approval instead of a "
    "helper. Set it up in Settings \u2192 Closed Lid.";

std::string describe(const std::exception_ptr& error) {
    return ClosedLidFailure(error).text();
}

std::exception_ptr cancellation() {
    return std::make_exception_ptr(CancellationError());
}

bool confirmsOff(const HelperState& state) {
    return state.readback.effectiveDisabled == false && state.readback.storedDisabled == false;
}

} // namespace

ClosedLidFeature::ClosedLidFeature(ModelCore& core, ClosedLidTriggers& triggers,
                                   std::unique_ptr<ClosedLidControlling> controller,
                                   std::unique_ptr<HelperMigrating> helperMigration,
                                   std::unique_ptr<ClosedLidPermissionManaging> permission,
                                   FeedbackControlling& feedback, UserAsking& asking,
                                   const EngineSnapshot& saved)
    : m_core(core), m_triggers(triggers), m_controller(std::move(controller)),
      m_helperMigration(std::move(helperMigration)), m_permission(std::move(permission)),
      m_feedback(feedback), m_asking(asking) {
    noteLostAtLaunch(saved);
}

ClosedLidFeature::~ClosedLidFeature() = default;

ClosedLidPolicy ClosedLidFeature::policy() const {
    const AppSettings& settings = m_core.settings();
    ClosedLidPolicy policy;
    policy.batteryFloor = settings.closedLidBatteryFloor;
    policy.maximumBatteryClosedSeconds = static_cast<double>(settings.closedLidBatteryMinutes) * 60;
    policy.acOnly = settings.closedLidACOnly;
    policy.overrideLowPower = settings.overrideLowPower;
    return policy;
}

bool ClosedLidFeature::changing() const {
    return m_permission->busy() || m_controller->busy() || m_pending;
}

void ClosedLidFeature::set(ClosedLidChange change, Done done) {
    const UUID id = change.hold;
    // 1. Gate.
    if (m_core.closing() || m_helperMigration->running() || m_permission->busy()) {
        done(std::make_exception_ptr(HelperClientError::rejected(permissionChanging)));
        return;
    }
    // 2. The hold.
    WakeEngine& engine = m_core.engine();
    const auto& holds = engine.holds();
    if (std::none_of(holds.begin(), holds.end(), [&](const Hold& hold) { return hold.id == id; })) {
        done(std::make_exception_ptr(WakeError(WakeError::Code::holdNotFound)));
        return;
    }
    std::weak_ptr<ClosedLidFeature> weak = m_core.weakRef(this);

    // 3. Turning off.
    if (!change.enabled) {
        if (const auto rule = m_triggers.ruleHolding(id))
            m_triggers.disarm(std::set<UUID>{*rule});
        if (m_pending && m_pending->id == id)
            m_pending.reset();
        engine.setClosedLid(id, false);
        m_core.engineChanged();
        synchronizeAfterTurnOff(m_core.commit(), std::move(done));
        return;
    }

    // 4. Turning on.
    if (change.needsAutomation() && engine.automationPaused()) {
        done(std::make_exception_ptr(WakeError(WakeError::Code::automationPaused)));
        return;
    }
    if (m_pending || m_controller->busy()) {
        done(std::make_exception_ptr(HelperClientError::rejected(alreadyChanging)));
        return;
    }
    if (m_batteryWarningOpen) {
        done(std::make_exception_ptr(HelperClientError::rejected(alreadyChanging)));
        return;
    }
    if (change.mayPrompt() && needsBatteryAnswer()) {
        // The question answers later: the request starts again from the top, since anything
        // may have changed meanwhile, and no longer asks.
        confirmBatteryWarning(true, [weak, change, done](std::exception_ptr error) {
            auto closedLid = weak.lock();
            if (!closedLid)
                return done(cancellation());
            if (error)
                return done(error);
            ClosedLidChange answered = change;
            answered.origin = ChangeOrigin::request;
            closedLid->set(answered, done);
        });
        return;
    }
    std::exception_ptr refused;
    confirmBatteryWarning(false, [&refused](std::exception_ptr error) { refused = error; });
    if (refused) {
        done(refused);
        return;
    }
    const UUID operation = UUID::random();
    const ClosedLidPolicy limits = policy();
    m_pending = PendingRequest{operation, id, limits, change.needsAutomation()};

    // Every way out drops this request if it is still the pending one.
    auto exit = [weak, operation, done](std::exception_ptr error) {
        if (auto closedLid = weak.lock()) {
            if (closedLid->m_pending && closedLid->m_pending->operation == operation)
                closedLid->m_pending.reset();
            closedLid->m_triggers.closedLidSettled();
        }
        done(error);
    };
    // A failure saves the holds and turns closed lid off again unless another hold needs it,
    // which releases a lease the controller may have taken.
    auto failed = [weak, operation, exit](std::exception_ptr error) {
        auto closedLid = weak.lock();
        if (!closedLid)
            return exit(error);
        if (closedLid->m_pending && closedLid->m_pending->operation == operation)
            closedLid->m_pending.reset();
        closedLid->m_core.commit();
        closedLid->synchronize([exit, error](std::exception_ptr synchronizeError) {
            exit(synchronizeError ? synchronizeError : error);
        });
    };
    auto answered = [weak, operation, id, exit, failed](std::optional<ClosedLidFailure> failure) {
        auto closedLid = weak.lock();
        if (!closedLid)
            return exit(cancellation());
        if (failure)
            return failed(failure->error());
        ModelCore& core = closedLid->m_core;
        core.engine().updatePower(core.readPower(), core.clock().now());
        core.engineChanged();
        if (!closedLid->m_pending || closedLid->m_pending->operation != operation ||
            !closedLid->validPendingRequest())
            return failed(cancellation());
        core.engine().setClosedLid(id, true);
        core.setMessage(std::nullopt);
        closedLid->m_loss.reset();
        if (core.commit())
            return exit(nullptr);
        const std::string text = core.message().value_or(std::string(ModelText::closedLidNotSaved));
        core.engine().setClosedLid(id, false);
        failed(std::make_exception_ptr(InputError(text)));
    };
    // A lease already held for another hold is renewed and keeps its policy.
    if (m_controller->hasLease())
        m_controller->heartbeat(std::move(answered));
    else
        m_controller->enable(limits, std::move(answered));
}

bool ClosedLidFeature::needsBatteryAnswer() const {
    return m_core.readPower().onBattery && !m_core.settings().closedLidBatteryWarningAccepted;
}

void ClosedLidFeature::confirmBatteryWarning(bool allowPrompt, Done done) {
    if (!needsBatteryAnswer())
        return done(nullptr);
    if (!allowPrompt || m_batteryWarningOpen)
        return done(std::make_exception_ptr(HelperClientError::rejected(reviewWarning)));
    m_batteryWarningOpen = true;
    std::weak_ptr<ClosedLidFeature> weak = m_core.weakRef(this);
    m_asking.askClosedLidOnBattery([weak, done = std::move(done)](bool accepted) {
        auto closedLid = weak.lock();
        if (!closedLid)
            return done(cancellation());
        closedLid->m_batteryWarningOpen = false;
        if (!accepted)
            return done(std::make_exception_ptr(HelperClientError::rejected(reviewWarning)));
        AppSettings acceptedSettings = closedLid->m_core.settings();
        acceptedSettings.closedLidBatteryWarningAccepted = true;
        try {
            closedLid->m_core.applySettings(acceptedSettings);
        } catch (...) {
            return done(std::current_exception());
        }
        done(nullptr);
    });
}

bool ClosedLidFeature::validPendingRequest() const {
    if (!m_pending)
        return false;
    const PendingRequest& request = *m_pending;
    if (request.automated)
        if (const auto rule = m_triggers.ruleHolding(request.id); rule && !m_triggers.isArmed(*rule))
            return false;
    if (m_core.closing())
        return false;
    // A change of the closed-lid settings while the enable ran voids it.
    if (!(request.policy == policy()))
        return false;
    const WakeEngine& engine = m_core.engine();
    if (request.automated && engine.automationPaused())
        return false;
    const Date now = m_core.clock().now();
    const auto& holds = engine.holds();
    return std::any_of(holds.begin(), holds.end(), [&](const Hold& hold) {
        return hold.id == request.id && (!hold.expiry || *hold.expiry > now);
    });
}

void ClosedLidFeature::synchronize(Done done) {
    queueReset();
    std::weak_ptr<ClosedLidFeature> weak = m_core.weakRef(this);
    auto afterReset = [weak, done](std::exception_ptr error) {
        auto closedLid = weak.lock();
        if (error || !closedLid)
            return done(error);
        if (closedLid->m_core.engine().desiredState().closedLid)
            return done(nullptr);
        const auto& state = closedLid->m_controller->state();
        if (!state || confirmsOff(*state))
            return done(nullptr);
        closedLid->m_controller->disable(
            [done](std::optional<ClosedLidFailure> failure) { done(failure ? failure->error() : nullptr); });
    };
    if (m_reset) {
        m_reset->push_back(std::move(afterReset));
        return;
    }
    afterReset(nullptr);
}

void ClosedLidFeature::synchronizeAfterTurnOff(bool saved, Done done) {
    std::weak_ptr<ClosedLidFeature> weak = m_core.weakRef(this);
    synchronize([weak, saved, done = std::move(done)](std::exception_ptr error) {
        auto closedLid = weak.lock();
        if (!error && !saved)
            error = std::make_exception_ptr(InputError(closedLid && closedLid->m_core.message()
                                                           ? *closedLid->m_core.message()
                                                           : std::string(ModelText::closedLidNotSaved)));
        done(error);
    });
}

void ClosedLidFeature::queueReset() {
    if (m_core.engine().desiredState().closedLid || validPendingRequest())
        return;
    if (m_reset)
        return;
    if (!m_controller->hasLease() && !m_controller->pendingEnable())
        return;
    m_reset.emplace();
    std::weak_ptr<ClosedLidFeature> weak = m_core.weakRef(this);
    m_core.executor().post([weak] {
        auto closedLid = weak.lock();
        if (!closedLid)
            return;
        closedLid->m_controller->disable([weak](std::optional<ClosedLidFailure> failure) {
            auto owner = weak.lock();
            if (!owner)
                return;
            std::exception_ptr error;
            if (failure) {
                error = failure->error();
                owner->m_triggers.disarm();
                if (!owner->m_core.stopped()) {
                    owner->m_core.setMessage(failure->text());
                    owner->m_core.announceChange();
                }
            }
            std::vector<Done> waiting = owner->m_reset ? std::move(*owner->m_reset) : std::vector<Done>();
            owner->m_reset.reset();
            owner->m_triggers.closedLidSettled();
            for (auto& waiter : waiting)
                waiter(error);
        });
    });
}

void ClosedLidFeature::ensureOff(Done done) {
    if (!m_controller->hasLease() && !m_controller->pendingEnable()) {
        const auto& state = m_controller->state();
        if (!state || confirmsOff(*state))
            return done(nullptr);
    }
    m_controller->disable(
        [done](std::optional<ClosedLidFailure> failure) { done(failure ? failure->error() : nullptr); });
}

void ClosedLidFeature::sleepNow() {
    m_triggers.disarm();
    m_core.engine().stopAll(HoldEndReason::sleep, m_core.clock().now());
    m_core.engineChanged();
    m_core.commit({.resetClosedLid = false});
    std::weak_ptr<ClosedLidFeature> weak = m_core.weakRef(this);
    auto report = [weak](const std::string& text) {
        if (auto closedLid = weak.lock()) {
            closedLid->m_core.setMessage(text);
            closedLid->m_core.announceChange();
        }
    };
    auto sleep = [weak, report](std::exception_ptr error) {
        auto closedLid = weak.lock();
        if (!closedLid)
            return;
        if (error)
            return report(describe(error));
        closedLid->m_controller->sleepNow([weak, report](std::optional<ClosedLidFailure> failure) {
            if (failure)
                return report(failure->text());
            if (auto owner = weak.lock())
                owner->m_core.announceChange();
        });
    };
    if (m_reset)
        m_reset->push_back(std::move(sleep));
    else
        sleep(nullptr);
}

void ClosedLidFeature::ended(const std::string& text) {
    if (m_core.stopped())
        return;
    m_triggers.disarm();
    WakeEngine& engine = m_core.engine();
    std::set<UUID> lost;
    for (const Hold& hold : engine.holds())
        if (hold.wantsClosedLid())
            lost.insert(hold.id);
    if (!lost.empty())
        m_loss = Loss{text, std::move(lost)};
    engine.clearClosedLidRequests();
    m_core.engineChanged();
    m_core.setMessage(text);
    m_core.commit();
    const bool warningSound = m_core.settings().closedLidWarningSound;
    m_feedback.closedLidEnded(text, !warningSound);
    if (warningSound)
        m_feedback.playAlert();
}

void ClosedLidFeature::noteLostAtLaunch(const EngineSnapshot& saved) {
    // An orderly quit or update saves no hold that asks for closed lid: one that does was saved
    // while closed lid was on, and the run ended without turning it off (a crash, a kill). The
    // engine restores such a hold without closed lid, and the watchdog, or the session guard's
    // recovery, has turned sleep back on.
    std::set<UUID> lost;
    const auto& holds = m_core.engine().holds();
    for (const Hold& hold : saved.holds)
        if (hold.wantsClosedLid() &&
            std::any_of(holds.begin(), holds.end(), [&](const Hold& kept) { return kept.id == hold.id; }))
            lost.insert(hold.id);
    if (lost.empty())
        return;
    const std::string text(description(ClosedLidStopReason::disconnected));
    m_loss = Loss{text, std::move(lost)};
    if (!m_core.message())
        m_core.setMessage(text);
}

std::optional<std::string> ClosedLidFeature::loss() const {
    if (!m_loss)
        return std::nullopt;
    const auto& holds = m_core.engine().holds();
    const bool running = std::any_of(holds.begin(), holds.end(), [&](const Hold& hold) {
        return m_loss->holds.contains(hold.id) && !hold.wantsClosedLid();
    });
    if (!running)
        return std::nullopt;
    return m_loss->text;
}

void ClosedLidFeature::start() {
    m_controller->startService();
    if (m_loss)
        m_controller->refresh([](std::optional<ClosedLidFailure>) {});
}

std::optional<std::string> ClosedLidFeature::migrationAttention() const {
    const auto& record = m_helperMigration->record();
    if (record && record->needsAttention())
        return record->message;
    return std::nullopt;
}

void ClosedLidFeature::checkAfterLaunch(bool helperWasApproved) {
    std::weak_ptr<ClosedLidFeature> weak = m_core.weakRef(this);
    m_helperMigration->run([weak, helperWasApproved] {
        auto migrated = weak.lock();
        if (!migrated)
            return;
        if (const auto attention = migrated->migrationAttention())
            migrated->m_core.setMessage(*attention);
        migrated->m_permission->refresh([weak, helperWasApproved] {
            auto refreshed = weak.lock();
            if (!refreshed)
                return;
            if (helperWasApproved)
                refreshed->noteHelperApprovalNoLongerApplies();
            refreshed->m_core.announceChange();
        });
    });
}

void ClosedLidFeature::refreshPermission() {
    // 1.
    if (m_permission->busy())
        return;
    // 2.
    std::weak_ptr<ClosedLidFeature> weak = m_core.weakRef(this);
    m_permission->refresh([weak] {
        if (auto closedLid = weak.lock())
            closedLid->m_core.announceChange();
    });
}

void ClosedLidFeature::setUpPermission(std::function<void(ClosedLidPermissionManaging::Result)> done) {
    // 1.
    if (!m_core.allowNewWork(false))
        return done(ClosedLidPermissionManaging::Result::failed);
    // 2.
    std::weak_ptr<ClosedLidFeature> weak = m_core.weakRef(this);
    m_permission->install([weak, done = std::move(done)](ClosedLidPermissionManaging::Result result) {
        if (auto closedLid = weak.lock()) {
            // 3. Nothing after a success, which clears the status line.
            closedLid->m_core.setMessage(closedLid->m_permission->lastError());
            // 4.
            closedLid->m_core.announceChange();
        }
        done(result);
    });
}

void ClosedLidFeature::removePermission(std::function<void(ClosedLidPermissionManaging::Result)> done) {
    // 1. Removal stays possible in settings recovery.
    if (!m_core.allowNewWork(true))
        return done(ClosedLidPermissionManaging::Result::failed);
    // 2.-4. No hold asks for closed lid any more.
    m_triggers.disarm();
    m_core.engine().clearClosedLidRequests();
    m_core.engineChanged();
    m_core.commit();
    // 5. Closed lid is off, and waited for, before the rule that also turns sleep back on goes;
    // when that fails the rule stays.
    std::weak_ptr<ClosedLidFeature> weak = m_core.weakRef(this);
    synchronize([weak, done = std::move(done)](std::exception_ptr error) {
        auto closedLid = weak.lock();
        if (!closedLid)
            return done(ClosedLidPermissionManaging::Result::failed);
        if (error) {
            closedLid->m_core.setMessage(ClosedLidFailure(error).text());
            closedLid->m_core.announceChange();
            return done(ClosedLidPermissionManaging::Result::failed);
        }
        // 6.
        closedLid->m_permission->remove([weak, done](ClosedLidPermissionManaging::Result result) {
            if (auto owner = weak.lock()) {
                // 7.
                owner->m_core.setMessage(owner->m_permission->lastError());
                owner->m_core.announceChange();
            }
            done(result);
        });
    });
}

void ClosedLidFeature::restoreNormalSleep(std::function<void()> done) {
    std::weak_ptr<ClosedLidFeature> weak = m_core.weakRef(this);
    // 1.
    m_permission->restoreNormalSleep(
        [weak, done = std::move(done)](ClosedLidPermissionManaging::Result result) {
            if (auto closedLid = weak.lock()) {
                // 2.
                if (result == ClosedLidPermissionManaging::Result::done)
                    closedLid->m_helperMigration->sleepRestored();
                // 3.
                closedLid->m_core.setMessage(closedLid->m_permission->lastError());
                closedLid->m_core.announceChange();
            }
            if (done)
                done();
        });
}

void ClosedLidFeature::dismissHelperMigration() {
    m_helperMigration->dismiss();
    m_core.announceChange();
}

void ClosedLidFeature::requireSetup(Done done) {
    std::weak_ptr<ClosedLidFeature> weak = m_core.weakRef(this);
    m_permission->refresh([weak, done = std::move(done)] {
        auto closedLid = weak.lock();
        if (!closedLid)
            return done(std::make_exception_ptr(CancellationError()));
        // Not checked counts as not set up.
        const auto& state = closedLid->m_permission->state();
        done(state && isUsable(*state) ? nullptr : std::make_exception_ptr(InputError(setUpFirst)));
    });
}

void ClosedLidFeature::noteHelperApprovalNoLongerApplies() {
    // 1.
    const auto& state = m_permission->state();
    if (state && isUsable(*state))
        return;
    // 2.
    const auto directory = m_core.stateDirectory();
    const auto marker = directory / std::string(noticeMarker);
    std::error_code ignored;
    if (std::filesystem::exists(marker, ignored))
        return;
    // 3.
    const auto& message = m_core.message();
    m_core.setMessage(message ? *message + " " + std::string(noticeText) : std::string(noticeText));
    // 4. and 5. A failure only means the notice comes again at the next start.
    try {
        createDirectoryChain(directory);
        writeFileAtomically(marker, "");
    } catch (const std::exception&) {
    }
    // 6.
    m_core.announceChange();
}

} // namespace oculant

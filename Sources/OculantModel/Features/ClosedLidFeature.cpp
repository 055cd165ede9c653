#include "OculantModel/Features/ClosedLidFeature.h"

#include "OculantControl/Protocol/ControlReplyCode.h"
#include "OculantControl/Protocol/ControlResponse.h"
#include "OculantCore/ClosedLid/Power/ClosedLidPowerError.h"
#include "OculantCore/ClosedLid/Session/ClosedLidSessionError.h"
#include "OculantCore/ClosedLid/Service/ClosedLidStopReason.h"
#include "OculantCore/Holds/WakeEngine.h"
#include "OculantModel/Features/ClosedLidTriggers.h"
#include "OculantModel/Features/WhileAlive.h"
#include "OculantModel/ModelCore.h"
#include "OculantModel/ModelText.h"
#include "OculantModel/UserAsking.h"
#include "OculantPlatform/Foundation/Clock.h"
#include "OculantPlatform/Foundation/Executor.h"
#include "OculantPlatform/Foundation/Files.h"
#include "OculantServices/ClosedLid/ClosedLidControlling.h"
#include "OculantServices/ClosedLid/ClosedLidPermissionModel.h"
#include "OculantServices/ClosedLid/HelperMigrating.h"
#include "OculantServices/Feedback/FeedbackControlling.h"

#include <algorithm>
#include <functional>
#include <utility>

namespace oculant {

namespace {

constexpr const char* permissionChanging = "Oculant is finishing a closed-lid permission change.";
constexpr const char* alreadyChanging = "Closed-lid is already changing. Wait for it to finish.";
constexpr const char* reviewWarningInMenu = "Enable closed-lid from the menu once to review the battery warning.";
constexpr const char* reviewWarningOnPage =
    "Enable closed-lid once on the Closed Lid page in Settings to review the battery warning.";
constexpr const char* sleepStillOff = "Sleep is still off: Oculant couldn't restore normal sleep.";
constexpr const char* keepsTrying = "Oculant keeps trying";
constexpr const char* installWayOut = "run oculant lid-permission install";
constexpr const char* restoreWayOut = "choose Restore normal sleep on the Closed Lid page";
constexpr const char* setUpFirst = "Set up closed-lid permission in Oculant first.";
constexpr std::string_view noticeMarker = "helper-approval-notice-shown";
// Names the hold closed lid is being turned on for, while that runs.
constexpr std::string_view enablingRecord = "closed-lid-enabling";
constexpr std::string_view noticeText =
    "Closed-lid mode now uses a one-time administrator approval instead of a "
    "helper. Set it up in Settings \u2192 Closed Lid.";

using Failure = ClosedLidFailure;

Failure wakeRefusal(WakeError::Code code) {
    return Failure::failed(std::string(WakeError::description(code)));
}

bool confirmsOff(const HelperState& state) {
    return state.readback.effectiveDisabled == false && state.readback.storedDisabled == false;
}

// Closed lid is off with normal sleep confirmed and no lease: nothing of it is left to undo.
bool settledOff(const HelperState& state) {
    return state.phase == HelperPhase::off && !state.leaseID && state.readback.confirmedDisabled();
}

bool restoring(HelperPhase phase) {
    return phase == HelperPhase::failed || phase == HelperPhase::disabling || phase == HelperPhase::sleeping;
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
    return m_permission->busy() || m_controller->busy() || request();
}

// --- The enable flow ---

void ClosedLidFeature::set(ClosedLidChange change, Done done) {
    // 1. What refuses the change.
    if (const auto refused = refusal(change))
        return done(refused);
    // 2. Turning off.
    if (!change.enabled)
        return turnOff(change.hold, done);
    // 3. The battery question, asked once; a request that may not ask is refused.
    if (needsBatteryAnswer()) {
        if (!change.mayPrompt())
            return done(Failure::failed(reviewWarning()));
        return askAboutBattery(change, std::move(done));
    }
    // 4. Turning on.
    enable(change, std::move(done));
}

std::optional<ClosedLidFailure> ClosedLidFeature::refusal(const ClosedLidChange& change) const {
    // 1. Nothing changes while the model closes, the helper moves or the permission changes.
    if (m_core.closing() || m_helperMigration->running() || m_permission->busy())
        return Failure::failed(permissionChanging);
    // 2. The hold must exist.
    const auto& holds = m_core.engine().holds();
    if (std::none_of(holds.begin(), holds.end(), [&](const Hold& hold) { return hold.id == change.hold; }))
        return wakeRefusal(WakeError::Code::holdNotFound);
    if (!change.enabled)
        return std::nullopt;
    // 3. Turning on: one change at a time, and automation only while it runs.
    if (change.needsAutomation() && m_core.engine().automationPaused())
        return wakeRefusal(WakeError::Code::automationPaused);
    if (request() || m_controller->busy() || questionOpen())
        return Failure::failed(alreadyChanging);
    return std::nullopt;
}

void ClosedLidFeature::turnOff(UUID hold, const Done& done) {
    // 1. The rule holding it is no longer armed, and an enable for it is void.
    if (const auto rule = m_triggers.ruleHolding(hold))
        m_triggers.disarm(std::set<UUID>{rule.value()});
    if (const Request* pending = request(); pending && pending->hold == hold) {
        m_enable = Idle{};
        forgetEnabling();
    }
    // 2. The hold no longer asks for closed lid, and the holds are saved; a turn-off that cannot
    // be saved stays in memory, and fails saying so.
    const ChangeOutcome outcome =
        m_core.change([hold](WakeEngine& engine) { engine.setClosedLid(hold, false); }, {.readPower = false});
    // 3. Closed lid is brought in line.
    synchronizeAfterTurnOff(outcome.failure, done);
}

void ClosedLidFeature::askAboutBattery(const ClosedLidChange& change, Done done) {
    const UUID operation = UUID::random();
    m_enable = AskingAboutBattery{operation};
    m_asking.askClosedLidOnBattery(whileAlive(m_core.weakRef(this), &ClosedLidFeature::batteryAnswered,
                                              operation, change, std::move(done)));
}

void ClosedLidFeature::batteryAnswered(UUID operation, ClosedLidChange change, const Done& done,
                                       bool accepted) {
    // 1. An answer to a question no longer open (given twice) is dropped.
    const auto* asking = std::get_if<AskingAboutBattery>(&m_enable);
    if (!asking || asking->operation != operation)
        return;
    m_enable = Idle{};
    // 2. A refusal ends the request; an acceptance is saved in the settings.
    if (!accepted)
        return done(Failure::failed(reviewWarning()));
    if (const auto failure = acceptBatteryWarning())
        return done(failure);
    // 3. Anything may have changed meanwhile: the request starts over, and no longer asks.
    change.origin = ChangeOrigin::request;
    set(change, done);
}

void ClosedLidFeature::enable(const ClosedLidChange& change, Done done) {
    const Request pending{UUID::random(), change.hold, policy(), change.needsAutomation()};
    m_enable = Enabling{pending};
    recordEnabling(change.hold);
    auto answered = whileAlive(m_core.weakRef(this), &ClosedLidFeature::enableAnswered, pending.operation,
                               std::move(done));
    // A lease already held for another hold is renewed and keeps its policy.
    if (m_controller->hasLease())
        m_controller->heartbeat(std::move(answered));
    else
        m_controller->enable(pending.policy, std::move(answered));
}

void ClosedLidFeature::enableAnswered(UUID operation, const Done& done,
                                      const std::optional<ClosedLidFailure>& failure) {
    // 1. The helper's failure ends the request.
    if (failure)
        return enableFailed(operation, done, *failure);
    // 2. The request is judged on the power source as it is now, and checked once against its
    // token: still this request, and still valid. Then the hold's flag is set, and saved with
    // the holds; a flag that cannot be saved is undone with the change.
    bool valid = false;
    const ChangeOutcome outcome = m_core.change(
        [&](WakeEngine& engine) {
            const Request* pending = request(operation);
            if (!pending || !validPendingRequest())
                return;
            valid = true;
            const Request committing = *pending;
            m_enable = Committing{committing};
            engine.setClosedLid(committing.hold, true);
            m_core.setMessage(std::nullopt);
            m_loss.reset();
        },
        {.onlyWhenHoldsChange = true});
    if (!valid)
        return enableFailed(operation, done, Failure::cancellation());
    if (outcome.ok())
        return settle(operation, done, std::nullopt);
    // 3. Saved but not kept awake: the flag goes again.
    const Request* committing = request(operation);
    const std::optional<UUID> flagged =
        outcome.undone || !committing ? std::nullopt : std::optional<UUID>(committing->hold);
    enableFailed(operation, done,
                 Failure::failed(outcome.failure.value_or(std::string(ModelText::closedLidNotSaved))),
                 flagged);
}

void ClosedLidFeature::enableFailed(UUID operation, const Done& done, const ClosedLidFailure& failure,
                                    std::optional<UUID> flagged) {
    // A failure saves the holds (without the flag it may have set) and turns closed lid off again
    // unless another hold needs it, which releases a lease the controller may have taken.
    endRequest(operation);
    m_core.change(
        [flagged](WakeEngine& engine) {
            if (flagged)
                engine.setClosedLid(*flagged, false);
        },
        {.readPower = false});
    synchronize(std::bind_front(&ClosedLidFeature::failureSettled, this, operation, done, failure));
}

void ClosedLidFeature::failureSettled(UUID operation, const Done& done, const ClosedLidFailure& failure,
                                      const std::optional<ClosedLidFailure>& synchronizeFailure) {
    const ClosedLidFailure& told = synchronizeFailure ? *synchronizeFailure : failure;
    if (!told.cancelled())
        m_turnOnFailure = told.text;
    settle(operation, done, told);
}

void ClosedLidFeature::holdsCommitted() {
    if (!m_turnOnFailure || !m_core.engine().holds().empty())
        return;
    if (m_core.message() == m_turnOnFailure)
        m_core.setMessage(std::nullopt);
    m_turnOnFailure.reset();
}

void ClosedLidFeature::settle(UUID operation, const Done& done,
                              const std::optional<ClosedLidFailure>& failure) {
    // Every way out drops the request if it is still the one in flight.
    endRequest(operation);
    m_triggers.closedLidSettled();
    done(failure);
}

const ClosedLidFeature::Request* ClosedLidFeature::request(std::optional<UUID> operation) const {
    const Request* pending = nullptr;
    if (const auto* enabling = std::get_if<Enabling>(&m_enable))
        pending = &enabling->request;
    else if (const auto* committing = std::get_if<Committing>(&m_enable))
        pending = &committing->request;
    if (pending && operation && pending->operation != *operation)
        return nullptr;
    return pending;
}

void ClosedLidFeature::endRequest(UUID operation) {
    if (!request(operation))
        return;
    m_enable = Idle{};
    forgetEnabling();
}

void ClosedLidFeature::recordEnabling(UUID hold) {
    // A record that cannot be written only means a start after a crash meanwhile does not say
    // that this hold lost closed lid.
    try {
        createDirectoryChain(m_core.stateDirectory());
        writeFileAtomically(m_core.stateDirectory() / std::string(enablingRecord), hold.string() + "\n");
    } catch (const std::exception&) {
    }
}

void ClosedLidFeature::forgetEnabling() {
    std::error_code ignored;
    std::filesystem::remove(m_core.stateDirectory() / std::string(enablingRecord), ignored);
}

bool ClosedLidFeature::needsBatteryAnswer() const {
    return m_core.readPower().onBattery && !m_core.settings().closedLidBatteryWarningAccepted;
}

bool ClosedLidFeature::questionOpen() const {
    return std::holds_alternative<AskingAboutBattery>(m_enable) || m_armingQuestion;
}

std::optional<ClosedLidFailure> ClosedLidFeature::acceptBatteryWarning() {
    AppSettings accepted = m_core.settings();
    accepted.closedLidBatteryWarningAccepted = true;
    try {
        m_core.applySettings(accepted);
    } catch (const std::exception& error) {
        return Failure::failed(error.what());
    }
    return std::nullopt;
}

void ClosedLidFeature::confirmBatteryWarning(bool allowPrompt, Done done) {
    if (!needsBatteryAnswer())
        return done(std::nullopt);
    if (!allowPrompt || questionOpen())
        return done(Failure::failed(reviewWarning()));
    const UUID operation = UUID::random();
    m_armingQuestion = operation;
    m_asking.askClosedLidOnBattery(
        whileAlive(m_core.weakRef(this), &ClosedLidFeature::armingAnswered, operation, std::move(done)));
}

void ClosedLidFeature::armingAnswered(UUID operation, const Done& done, bool accepted) {
    // An answer to a question no longer open (given twice) is dropped.
    if (m_armingQuestion != operation)
        return;
    m_armingQuestion.reset();
    // A refusal is passed on; an acceptance is saved in the settings.
    if (!accepted)
        return done(Failure::failed(reviewWarning()));
    done(acceptBatteryWarning());
}

bool ClosedLidFeature::validPendingRequest() const {
    const Request* pending = request();
    if (!pending)
        return false;
    if (pending->automated)
        if (const auto rule = m_triggers.ruleHolding(pending->hold); rule && !m_triggers.isArmed(*rule))
            return false;
    if (m_core.closing())
        return false;
    // A change of the closed-lid settings while the enable ran voids it.
    if (!(pending->policy == policy()))
        return false;
    const WakeEngine& engine = m_core.engine();
    if (pending->automated && engine.automationPaused())
        return false;
    const Date now = m_core.clock().now();
    const auto& holds = engine.holds();
    return std::any_of(holds.begin(), holds.end(), [&](const Hold& hold) {
        return hold.id == pending->hold && (!hold.expiry || *hold.expiry > now);
    });
}

// --- A control request's follow-up ---

void ClosedLidFeature::followHoldRequest(ControlResponse reply, HoldRequestFollowUp followUp,
                                         ReplyDone done) {
    // Without a hold to turn closed lid on for, only bringing closed lid in line is left.
    if (!followUp.enableFor)
        return synchronizeForReply(std::move(reply), followUp.synchronize, done);
    // Otherwise closed lid is turned on for the new hold; the controller answers on a later
    // turn, and the reply is given even once the model has gone.
    const UUID hold = *followUp.enableFor;
    std::weak_ptr<ClosedLidFeature> weak = m_core.weakRef(this);
    set({.hold = hold, .enabled = true, .origin = ChangeOrigin::request},
        [weak, hold, reply = std::move(reply), synchronizes = followUp.synchronize,
         done = std::move(done)](std::optional<ClosedLidFailure> failure) mutable {
            auto feature = weak.lock();
            if (!feature)
                return done(std::move(reply));
            feature->holdEnableAnswered(hold, std::move(reply), synchronizes, done, failure);
        });
}

void ClosedLidFeature::holdEnableAnswered(UUID hold, ControlResponse reply, bool synchronizes,
                                          const ReplyDone& done,
                                          const std::optional<ClosedLidFailure>& failure) {
    if (!failure)
        return synchronizeForReply(std::move(reply), synchronizes, done);
    // A hold whose closed lid cannot be turned on must not run on without it: it ends, and the
    // reply fails saying why, naming no hold. Closed lid is brought in line once it has gone.
    m_core.change(
        [&](WakeEngine& engine) { engine.stop(hold, HoldEndReason::helperFailure, m_core.clock().now()); },
        {.readPower = false});
    reply.ok = false;
    reply.id.reset();
    reply.message = failure->text;
    reply.code = std::string(ControlReplyCode::helperFailure);
    synchronize([reply = std::move(reply), done](std::optional<ClosedLidFailure>) mutable {
        done(std::move(reply));
    });
}

void ClosedLidFeature::synchronizeForReply(ControlResponse reply, bool synchronizes, const ReplyDone& done) {
    if (!synchronizes)
        return done(std::move(reply));
    // A reply that failed already (a stop that stands unsaved) keeps its own failure.
    if (!reply.ok)
        return synchronize([reply = std::move(reply), done](std::optional<ClosedLidFailure>) mutable {
            done(std::move(reply));
        });
    synchronize([reply = std::move(reply), done](std::optional<ClosedLidFailure> failure) mutable {
        if (failure) {
            reply.ok = false;
            reply.message = failure->text;
            reply.code = std::string(ControlReplyCode::helperFailure);
        }
        done(std::move(reply));
    });
}

// --- Synchronizing, the reset and sleep now ---

void ClosedLidFeature::synchronize(Done done) {
    queueReset();
    if (m_reset) {
        m_reset->push_back(std::bind_front(&ClosedLidFeature::afterReset, this, std::move(done)));
        return;
    }
    bringInLine(done);
}

void ClosedLidFeature::afterReset(const Done& done, const std::optional<ClosedLidFailure>& failure) {
    if (failure)
        return done(failure);
    bringInLine(done);
}

void ClosedLidFeature::bringInLine(const Done& done) {
    if (m_core.engine().desiredState().closedLid)
        return done(std::nullopt);
    const auto& state = m_controller->state();
    if (!state || confirmsOff(*state))
        return done(std::nullopt);
    m_controller->disable(whileAlive(m_core.weakRef(this), &ClosedLidFeature::relay, done));
}

void ClosedLidFeature::relay(const Done& done, const std::optional<ClosedLidFailure>& failure) {
    done(failure);
}

void ClosedLidFeature::synchronizeAfterTurnOff(std::optional<std::string> unsaved, Done done) {
    synchronize(std::bind_front(&ClosedLidFeature::turnedOff, this, std::move(unsaved), std::move(done)));
}

void ClosedLidFeature::turnedOff(const std::optional<std::string>& unsaved, const Done& done,
                                 std::optional<ClosedLidFailure> failure) {
    // The caller may show why closed lid did not go off; that ends once it reads off.
    if (failure && !failure->cancelled())
        m_turnOffFailure = failure->text;
    if (!failure && unsaved)
        failure = Failure::failed(*unsaved);
    done(failure);
}

void ClosedLidFeature::queueReset() {
    if (m_core.engine().desiredState().closedLid || validPendingRequest())
        return;
    if (m_reset)
        return;
    if (!m_controller->hasLease() && !m_controller->pendingEnable())
        return;
    m_reset.emplace();
    m_core.executor().post(whileAlive(m_core.weakRef(this), &ClosedLidFeature::startReset));
}

void ClosedLidFeature::startReset() {
    m_controller->disable(whileAlive(m_core.weakRef(this), &ClosedLidFeature::resetEnded));
}

void ClosedLidFeature::resetEnded(const std::optional<ClosedLidFailure>& failure) {
    // 1. A failed reset disarms every rule and says why.
    if (failure) {
        m_triggers.disarm();
        if (!m_core.stopped()) {
            m_turnOffFailure = failure->text;
            m_core.setMessage(failure->text);
            m_core.announceChange();
        }
    }
    // 2. Whoever waited hears of its end after the trigger pass may run again.
    std::vector<Done> waiting = m_reset ? std::move(*m_reset) : std::vector<Done>();
    m_reset.reset();
    m_triggers.closedLidSettled();
    for (auto& waiter : waiting)
        waiter(failure);
}

void ClosedLidFeature::ensureOff(Done done) {
    if (!m_controller->hasLease() && !m_controller->pendingEnable()) {
        const auto& state = m_controller->state();
        if (!state || confirmsOff(*state))
            return done(std::nullopt);
    }
    m_controller->disable(whileAlive(m_core.weakRef(this), &ClosedLidFeature::relay, std::move(done)));
}

void ClosedLidFeature::sleepNow() {
    // 1. Every rule is disarmed and every hold ends for sleep; the holds are saved, and this
    // commit asks for no closed-lid reset.
    m_triggers.disarm();
    m_core.change([this](WakeEngine& engine) { engine.stopAll(HoldEndReason::sleep, m_core.clock().now()); },
                  {.readPower = false, .commit = {.resetClosedLid = false}});
    // 2. Sleep comes after a running reset.
    if (m_reset)
        m_reset->push_back(std::bind_front(&ClosedLidFeature::sleepAfterReset, this));
    else
        sleepAfterReset(std::nullopt);
}

void ClosedLidFeature::sleepAfterReset(const std::optional<ClosedLidFailure>& failure) {
    if (failure)
        return report(failure->text);
    m_controller->sleepNow(whileAlive(m_core.weakRef(this), &ClosedLidFeature::sleepAnswered));
}

void ClosedLidFeature::sleepAnswered(const std::optional<ClosedLidFailure>& failure) {
    if (failure)
        return report(failure->text);
    m_core.announceChange();
}

void ClosedLidFeature::report(const std::string& text) {
    m_core.setMessage(text);
    m_core.announceChange();
}

void ClosedLidFeature::ended(const std::string& text) {
    if (m_core.stopped())
        return;
    m_triggers.disarm();
    std::set<UUID> lost;
    for (const Hold& hold : m_core.engine().holds())
        if (hold.wantsClosedLid())
            lost.insert(hold.id);
    if (!lost.empty())
        m_loss = Loss{text, std::move(lost)};
    m_core.change(
        [&](WakeEngine& engine) {
            engine.clearClosedLidRequests();
            m_core.setMessage(text);
        },
        {.readPower = false, .keepUnsaved = true});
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
    const auto restored = [&](UUID id) {
        return std::any_of(holds.begin(), holds.end(), [&](const Hold& kept) { return kept.id == id; });
    };
    for (const Hold& hold : saved.holds)
        if (hold.wantsClosedLid() && restored(hold.id))
            lost.insert(hold.id);
    // The run ended while closed lid was being turned on for a hold: that hold lost it the same way.
    if (const auto record = readBoundedFileQuietly(m_core.stateDirectory() / std::string(enablingRecord), 64)) {
        std::string_view text = *record;
        if (text.ends_with('\n'))
            text.remove_suffix(1);
        if (const auto id = UUID::parse(text); id && restored(*id))
            lost.insert(*id);
    }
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

std::string ClosedLidFeature::reviewWarning() const {
    return m_menuAvailable ? reviewWarningInMenu : reviewWarningOnPage;
}

std::optional<std::string> ClosedLidFeature::sleepRestore() const {
    using Kind = ClosedLidSessionGuard::Recovery::Kind;
    const auto& recovery = m_permission->recovery();
    const auto& state = m_controller->state();
    const std::string foreign =
        ClosedLidSessionError(ClosedLidSessionError::Code::foreignSleepDisabled).description();
    // Sleep another program turned off is not Oculant's to restore, and sleep that reads on
    // needs nothing.
    if (recovery.kind == Kind::foreignSleepDisabled || (state && state->message == foreign))
        return std::nullopt;
    if (state && state->readback.confirmedDisabled())
        return std::nullopt;
    // This run's turning sleep back on failed, and the service retries it (its failure text
    // stays until a retry succeeds); or the start-up restore of an earlier run's failed.
    const bool failing = state && restoring(state->phase) && state->message;
    const bool recoveryFailed = recovery.kind == Kind::failed && m_restoreFailureOver != recovery;
    // Closed lid has stopped and its turning off has ended (none under way), and sleep still
    // reads off.
    const bool stoppedWhileOff = state && state->stopReason && !m_controller->hasLease() &&
                                 (state->phase == HelperPhase::off || state->phase == HelperPhase::failed) &&
                                 (state->readback.effectiveDisabled == true || state->readback.storedDisabled == true);
    if (!failing && !recoveryFailed && !stoppedWhileOff)
        return std::nullopt;
    std::string line = sleepStillOff;
    const std::string reason = failing            ? *state->message
                               : recoveryFailed   ? recovery.text
                                                  : std::string(description(*state->stopReason));
    if (!reason.empty())
        line += " " + reason;
    // The ways out: the retry always; the permission's set-up when the permission is what is
    // missing; the page's restore where the page offers it.
    const auto& permission = m_permission->state();
    const bool permissionMissing =
        (permission && !isUsable(*permission)) ||
        reason == ClosedLidPowerError(ClosedLidPowerError::Code::permissionUnavailable).description();
    line += std::string(" ") + keepsTrying;
    if (permissionMissing)
        line += std::string(", or ") + installWayOut;
    if (ClosedLidPermissionModel::canRestoreNormalSleep(recovery))
        line += std::string(", or ") + restoreWayOut;
    return line + ".";
}

void ClosedLidFeature::controllerChanged() {
    const auto& state = m_controller->state();
    if (!state)
        return;
    // Sleep read normal after the start-up restore had failed: that failure is over, whatever a
    // later lease does with the setting.
    const auto& recovery = m_permission->recovery();
    if (recovery.kind == ClosedLidSessionGuard::Recovery::Kind::failed && state->readback.confirmedDisabled())
        m_restoreFailureOver = recovery;
    // Closed lid is off and nothing changes it: a failed turning off no longer holds, and its
    // text leaves the status line unless something else has replaced it there.
    if (!m_turnOffFailure || !settledOff(*state) || m_controller->hasLease() || m_controller->busy() ||
        m_controller->pendingEnable())
        return;
    if (m_core.message() == m_turnOffFailure)
        m_core.setMessage(std::nullopt);
    m_turnOffFailure.reset();
}

void ClosedLidFeature::start() {
    // What the previous run's record said has been read.
    forgetEnabling();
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
    m_helperMigration->run(whileAlive(m_core.weakRef(this), &ClosedLidFeature::migrated, helperWasApproved));
}

void ClosedLidFeature::migrated(bool helperWasApproved) {
    if (const auto attention = migrationAttention())
        m_core.setMessage(*attention);
    m_permission->refresh(
        whileAlive(m_core.weakRef(this), &ClosedLidFeature::checkedAfterLaunch, helperWasApproved));
}

void ClosedLidFeature::checkedAfterLaunch(bool helperWasApproved) {
    if (helperWasApproved)
        noteHelperApprovalNoLongerApplies();
    m_core.announceChange();
}

// --- The permission ---

void ClosedLidFeature::announce() {
    m_core.announceChange();
}

void ClosedLidFeature::permissionRefreshed() {
    followUsablePermission();
    m_core.announceChange();
}

// A failure the controller kept from before the permission was usable ("Closed-lid permission
// isn't available. Set it up again to continue.") would still be shown under the permission that
// now reads as set up: once it is usable, one status request brings the controller's state up to
// date, which clears that failure when the service answers. Only while the controller neither
// works nor holds a lease, so the request can cost nothing.
void ClosedLidFeature::followUsablePermission() {
    const auto& state = m_permission->state();
    if (!state || !isUsable(*state) || !m_controller->lastError() || m_controller->busy() ||
        m_controller->hasLease())
        return;
    m_controller->refresh(whileAlive(m_core.weakRef(this), &ClosedLidFeature::controllerRefreshed));
}

void ClosedLidFeature::controllerRefreshed(const std::optional<ClosedLidFailure>&) {
    m_core.announceChange();
}

void ClosedLidFeature::refreshPermission() {
    // One refresh at a time.
    if (m_permission->busy())
        return;
    m_permission->refresh(whileAlive(m_core.weakRef(this), &ClosedLidFeature::permissionRefreshed));
}

void ClosedLidFeature::setUpPermission(PermissionDone done) {
    // Nothing new starts while the model closes or waits on settings recovery.
    if (!m_core.allowNewWork(false))
        return done(ClosedLidPermissionManaging::Result::failed);
    m_permission->install(
        whileAlive(m_core.weakRef(this), &ClosedLidFeature::permissionChanged, std::move(done)));
}

void ClosedLidFeature::permissionChanged(const PermissionDone& done,
                                         ClosedLidPermissionManaging::Result result) {
    // 1. Nothing after a success, which clears the status line.
    m_core.setMessage(m_permission->lastError());
    // 2. The answer follows the service's state as the change left it: a set-up may have let it
    // turn sleep back on, and leaves no stale failure behind.
    refreshAfterChange([this, done, result] {
        // 3. The change is announced and the caller hears the result.
        m_core.announceChange();
        done(result);
    });
}

void ClosedLidFeature::refreshAfterChange(std::function<void()> then) {
    // Asked only where the state may be stale: a failure kept from before the permission was
    // usable, or sleep not confirmed on (a restore failed or outstanding).
    const auto& permission = m_permission->state();
    const auto& state = m_controller->state();
    const bool staleFailure = permission && isUsable(*permission) && m_controller->lastError();
    const bool unconfirmed = state && !state->readback.confirmedDisabled();
    if (m_controller->busy() || m_controller->hasLease() || !(staleFailure || unconfirmed))
        return then();
    m_controller->refresh(whileAlive(
        m_core.weakRef(this), [](ClosedLidFeature&, const std::function<void()>& next,
                                 const std::optional<ClosedLidFailure>&) { next(); },
        std::move(then)));
}

void ClosedLidFeature::removePermission(PermissionDone done) {
    // 1. Removal stays possible in settings recovery.
    if (!m_core.allowNewWork(true))
        return done(ClosedLidPermissionManaging::Result::failed);
    // 2. No hold asks for closed lid any more, and no rule will ask again.
    m_triggers.disarm();
    m_core.change([](WakeEngine& engine) { engine.clearClosedLidRequests(); }, {.readPower = false});
    // 3. Closed lid is off, and waited for, before the rule that also turns sleep back on goes;
    // when that fails the rule stays.
    synchronize(std::bind_front(&ClosedLidFeature::removeAfterClosedLidOff, this, std::move(done)));
}

void ClosedLidFeature::removeAfterClosedLidOff(const PermissionDone& done,
                                               const std::optional<ClosedLidFailure>& failure) {
    if (failure) {
        report(failure->text);
        return done(ClosedLidPermissionManaging::Result::failed);
    }
    // Closed lid is off: the permission goes, reported as any permission change.
    m_permission->remove(whileAlive(m_core.weakRef(this), &ClosedLidFeature::permissionChanged, done));
}

void ClosedLidFeature::restoreNormalSleep(std::function<void()> done) {
    m_permission->restoreNormalSleep(
        whileAlive(m_core.weakRef(this), &ClosedLidFeature::sleepRestored, std::move(done)));
}

void ClosedLidFeature::sleepRestored(const std::function<void()>& done,
                                     ClosedLidPermissionManaging::Result result) {
    // A migration waiting on normal sleep learns that it is back.
    if (result == ClosedLidPermissionManaging::Result::done)
        m_helperMigration->sleepRestored();
    // The permission's last failure, or none, becomes the status line, once the service's state
    // is read again: a restore may have ended its failure.
    m_core.setMessage(m_permission->lastError());
    refreshAfterChange([this, done] {
        m_core.announceChange();
        if (done)
            done();
    });
}

void ClosedLidFeature::dismissHelperMigration() {
    m_helperMigration->dismiss();
    m_core.announceChange();
}

void ClosedLidFeature::requireSetup(Done done) {
    m_permission->refresh(whileAlive(m_core.weakRef(this), &ClosedLidFeature::setupChecked, std::move(done)));
}

void ClosedLidFeature::setupChecked(const Done& done) {
    // Not checked counts as not set up.
    const auto& state = m_permission->state();
    done(state && isUsable(*state) ? std::nullopt
                                   : std::optional<ClosedLidFailure>(Failure::failed(setUpFirst)));
}

void ClosedLidFeature::noteHelperApprovalNoLongerApplies() {
    // 1. A usable permission needs no notice.
    const auto& state = m_permission->state();
    if (state && isUsable(*state))
        return;
    // 2. The notice is given once: its marker says it was.
    const auto directory = m_core.stateDirectory();
    const auto marker = directory / std::string(noticeMarker);
    std::error_code ignored;
    if (std::filesystem::exists(marker, ignored))
        return;
    // 3. The notice joins the status line.
    const auto& message = m_core.message();
    m_core.setMessage(message ? *message + " " + std::string(noticeText) : std::string(noticeText));
    // 4. The marker is written; a failure only means the notice comes again at the next start.
    try {
        createDirectoryChain(directory);
        writeFileAtomically(marker, "");
    } catch (const std::exception&) {
    }
    // 5. The change is announced.
    m_core.announceChange();
}

} // namespace oculant

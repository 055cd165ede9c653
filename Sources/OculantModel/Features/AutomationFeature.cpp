#include "OculantModel/Features/AutomationFeature.h"

#include "OculantControl/Links/URLInput.h"
#include "OculantControl/Protocol/ControlOrigin.h"
#include "OculantControl/Protocol/ControlRequest.h"
#include "OculantControl/Protocol/ControlResponse.h"
#include "OculantControl/Protocol/InputError.h"
#include "OculantCore/ClosedLid/Power/CancellationError.h"
#include "OculantCore/Holds/StateStore.h"
#include "OculantCore/Holds/WakeEngine.h"
#include "OculantCore/Time/Calendar.h"
#include "OculantModel/Features/ClosedLidFeature.h"
#include "OculantModel/Features/ControlFeature.h"
#include "OculantModel/Features/HoldsFeature.h"
#include "OculantModel/Features/TriggersFeature.h"
#include "OculantModel/ModelCore.h"
#include "OculantModel/ModelText.h"
#include "OculantPlatform/Foundation/Clock.h"

#include <stdexcept>

namespace oculant {

// The entry points of links, scripting, Shortcuts and global shortcuts. Links go through
// `control` like the socket's requests; the rest are what a control request cannot say.

namespace {

constexpr std::string_view urlAutomationOff = "URL automation is turned off in Settings.";
constexpr std::string_view closedLidLinksOff =
    "Allow closed-lid automation links in Closed Lid settings first.";
constexpr std::string_view noClosedLidTarget = "Closed-lid needs an AppleScript hold or exactly one active "
                                               "hold. Supply a hold ID in Shortcuts when several "
                                               "holds are active.";

// Closed lid's failure as automation answers it: CancellationError when a later change
// superseded it, else an error whose `what()` is the sentence.
std::exception_ptr automationError(const ClosedLidFailure& failure) {
    if (failure.cancelled())
        return std::make_exception_ptr(CancellationError());
    return std::make_exception_ptr(std::runtime_error(failure.text));
}

std::string describeAutomationFailure(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& failure) {
        return failure.what();
    }
}

} // namespace

AutomationFeature::AutomationFeature(ModelCore& core, HoldsFeature& holds, ClosedLidFeature& closedLid,
                                     TriggersFeature& triggers, ControlFeature& control)
    : m_core(core), m_holds(holds), m_closedLid(closedLid), m_triggers(triggers), m_control(control) {}

void AutomationFeature::openURL(const std::string& url, std::function<void()> done) {
    auto finish = [this, done = std::move(done)] {
        m_core.announceChange();
        if (done)
            done();
    };
    // 1. Links must be allowed.
    if (!m_core.settings().urlAutomation) {
        m_core.setLinkRefusal(std::string(urlAutomationOff));
        return finish();
    }
    // 2. The link is read into a request; one that does not read says why.
    ControlRequest request;
    try {
        request = URLInput::parse(url, m_core.clock().now(), m_core.calendar());
    } catch (...) {
        m_core.setLinkRefusal(describeAutomationFailure(std::current_exception()));
        return finish();
    }
    // 3. A closed-lid link needs closed-lid links allowed as well.
    if (request.closedLid && !m_core.settings().closedLidURLAutomation) {
        m_core.setLinkRefusal(std::string(closedLidLinksOff));
        return finish();
    }
    // 4. The request goes the way of any control request; a refusal becomes the status line,
    // and a link carried out ends an earlier link's refusal there.
    std::weak_ptr<AutomationFeature> weak = m_core.weakRef(this);
    m_control.control(request, ControlOrigin::url,
                      [weak, finish = std::move(finish)](ControlResponse reply) mutable {
                          auto automation = weak.lock();
                          if (!automation)
                              return;
                          if (!reply.ok)
                              automation->m_core.setLinkRefusal(
                                  reply.message.value_or("Oculant rejected the request."));
                          else if (automation->m_core.messageIsLinkRefusal())
                              automation->m_core.setMessage(std::nullopt); // an earlier link's refusal is past
                          finish();
                      });
}

void AutomationFeature::startScript(const ScriptStartOptions& options, ScriptStartDone done) {
    // 1. Nothing new starts while the model closes or waits on settings recovery.
    if (!m_core.allowNewWork(false))
        return done(std::nullopt, std::make_exception_ptr(InputError(
                                      m_core.message().value_or(std::string(ModelText::unavailable)))));
    // 2. After a power reading, the new scripted hold replaces every earlier one in one change,
    // saved before anything else sees it: one the engine refuses keeps the earlier holds, and one
    // that cannot be saved is undone.
    std::optional<double> duration = options.duration;
    if (options.usesDefaultDuration)
        duration = m_holds.defaultDuration();
    const bool displayAwake = !options.displaySleepAllowed.value_or(m_core.settings().allowDisplaySleep);
    Hold started;
    const ChangeOutcome outcome = m_core.change([&](WakeEngine& engine) {
        std::vector<UUID> earlier;
        for (const auto& hold : engine.holds())
            if (hold.source == HoldSource::appleScript)
                earlier.push_back(hold.id);
        started = engine.start({.source = HoldSource::appleScript,
                                .label = "AppleScript",
                                .duration = duration,
                                .displayAwake = displayAwake,
                                .lowPowerOverride = m_core.settings().overrideLowPower,
                                .batteryOverride = false,
                                .closedLid = false},
                               m_core.clock().now());
        for (const auto& id : earlier)
            engine.stop(id, HoldEndReason::reconfigured, m_core.clock().now());
    });
    if (outcome.refusal)
        return done(std::nullopt, std::make_exception_ptr(*outcome.refusal));
    if (outcome.undone)
        return done(std::nullopt, std::make_exception_ptr(InputError(outcome.saveError.value_or(
                                      outcome.failure.value_or("Couldn't apply awake state.")))));
    // 3. The assertions hold it, or the script hears why not.
    if (!outcome.ok())
        return done(std::nullopt, std::make_exception_ptr(
                                      InputError(outcome.failure.value_or("Couldn't apply awake state."))));
    // 4. Closed lid is brought in line before the script hears of its hold.
    const UUID id = started.id;
    m_closedLid.synchronize([id, done = std::move(done)](std::optional<ClosedLidFailure> failure) {
        if (failure)
            return done(std::nullopt, automationError(*failure));
        done(id, nullptr);
    });
}

UUID AutomationFeature::scriptClosedLidTarget() const {
    const Date now = m_core.clock().now();
    std::vector<const Hold*> active;
    for (const auto& hold : m_core.engine().holds())
        if (!hold.expiry || *hold.expiry > now)
            active.push_back(&hold);
    std::vector<const Hold*> scripted;
    for (const auto* hold : active)
        if (hold->source == HoldSource::appleScript)
            scripted.push_back(hold);
    if (scripted.size() == 1)
        return scripted.front()->id;
    if (scripted.empty() && active.size() == 1)
        return active.front()->id;
    throw InputError(std::string(noClosedLidTarget));
}

void AutomationFeature::setClosedLid(UUID id, bool enabled, std::function<void(std::exception_ptr)> done) {
    // 1. For both directions, before any check: a power reading, committed.
    m_core.change({});
    // The closed-lid failure reaches scripting as an exception with its sentence.
    auto answer = [done](std::optional<ClosedLidFailure> failure) {
        done(failure ? automationError(*failure) : nullptr);
    };
    // 2. Turning off asks for nothing more.
    if (!enabled)
        return m_closedLid.set({.hold = id, .enabled = false, .origin = ChangeOrigin::automation}, answer);
    // 3. Turning on: not while automation is paused, and only with the permission set up.
    if (m_core.engine().automationPaused())
        return done(std::make_exception_ptr(WakeError(WakeError::Code::automationPaused)));
    std::weak_ptr<AutomationFeature> weak = m_core.weakRef(this);
    m_closedLid.requireSetup([weak, id, done, answer](std::optional<ClosedLidFailure> failure) {
        auto automation = weak.lock();
        if (failure || !automation)
            return done(failure ? automationError(*failure)
                                : std::make_exception_ptr(InputError(std::string(ModelText::unavailable))));
        automation->m_closedLid.set({.hold = id, .enabled = true, .origin = ChangeOrigin::automation},
                                    answer);
    });
}

void AutomationFeature::setTriggersEnabled(bool enabled) {
    if (!m_core.allowNewWork(false))
        throw InputError(m_core.message().value_or(std::string(ModelText::unavailable)));
    // 1. The setting is saved and in force, or nothing changed.
    AppSettings updated = m_core.settings();
    updated.triggersEnabled = enabled;
    m_core.applySettings(updated);
    // 2. The rules' holds follow it. Whether or not holds.json can take them, the next start
    // works them out again from the saved setting: only assertions that cannot follow fail it.
    m_triggers.reconcile(m_triggers.lastInputs());
    m_triggers.refresh();
    const ChangeOutcome outcome = m_core.change({}, {.readPower = false, .keepUnsaved = true});
    if (!outcome.ok())
        throw InputError(outcome.failure.value_or("Couldn't apply trigger state."));
}

void AutomationFeature::setScriptDisplayAwake(bool awake) {
    if (!m_core.allowNewWork(false))
        throw InputError(m_core.message().value_or(std::string(ModelText::unavailable)));
    // 1. After a power reading, every hold takes the choice; a change that cannot be saved is
    // undone and fails.
    bool anyHold = false;
    const ChangeOutcome outcome = m_core.change([&](WakeEngine& engine) {
        std::vector<UUID> ids;
        for (const auto& hold : engine.holds())
            ids.push_back(hold.id);
        anyHold = !ids.empty();
        for (const auto& id : ids)
            engine.setDisplayAwake(id, awake);
    });
    if (anyHold) {
        if (!outcome.ok())
            throw InputError(outcome.failure.value_or("Couldn't apply display sleep state."));
        return;
    }
    // 2. Without holds the settings keep the choice for the next ones.
    AppSettings updated = m_core.settings();
    updated.allowDisplaySleep = !awake;
    m_core.applySettings(updated);
    if (!outcome.synchronized)
        throw InputError(outcome.failure.value_or("Couldn't apply display sleep state."));
}

void AutomationFeature::performShortcut(ShortcutAction action) {
    switch (action) {
    case ShortcutAction::toggle:
        return m_holds.toggle();
    case ShortcutAction::startDefault:
        return m_holds.startDefault();
    case ShortcutAction::stop:
        return m_holds.stopAll();
    case ShortcutAction::start15:
        return m_holds.start(900, false);
    case ShortcutAction::start60:
        return m_holds.start(3600, false);
    case ShortcutAction::toggleDisplay:
        return m_holds.toggleDisplaySleep();
    case ShortcutAction::openMenu:
        return;
    }
}

} // namespace oculant

/*
 * Carries requests from links, scripts and global shortcuts into the model, each checking the
 * model's gates before it touches the engine. A link is parsed into a control request and handed
 * to `control`, and any refusal becomes the message. The script entry points act on the engine and
 * the settings directly, and report failure through an exception or their done callback. Paths
 * that start holds or change them refresh power first and end with `commit`, and closed-lid
 * changes go through the closed-lid methods, so the controller is brought in line after the save.
 */
#include "OculantModel/AppModel.h"

#include "OculantControl/Links/URLInput.h"
#include "OculantControl/Protocol/ControlOrigin.h"
#include "OculantControl/Protocol/ControlRequest.h"
#include "OculantControl/Protocol/ControlResponse.h"
#include "OculantControl/Protocol/InputError.h"
#include "OculantCore/Holds/StateStore.h"
#include "OculantCore/Time/Calendar.h"
#include "OculantServices/ClosedLid/ClosedLidPermissionManaging.h"
#include "OculantPlatform/Foundation/Clock.h"

namespace oculant {

// The entry points of links, scripting, Shortcuts and global shortcuts. Links go through
// `control` like the socket's requests; the rest are what a control request cannot say.

namespace {

constexpr std::string_view urlAutomationOff = "URL automation is turned off in Settings.";
constexpr std::string_view closedLidLinksOff = "Allow closed-lid automation links in Closed Lid settings first.";
constexpr std::string_view unavailable = "Oculant is unavailable.";
constexpr std::string_view noClosedLidTarget =
    "Closed-lid needs an AppleScript hold or exactly one active hold. Supply a hold ID in Shortcuts when several "
    "holds are active.";

// Rethrows the captured error to read its text; only std::exception and its subclasses are caught,
// so any other thrown value propagates out of this call.
std::string describe(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& failure) {
        return failure.what();
    }
}

} // namespace

// Holds started or changed by automation are judged against a fresh power reading, and the engine
// change is noted so observers and the next commit see it.
void AppModel::refreshPowerForAutomation() {
    m_engine->updatePower(m_readPower(), m_clock.now());
    engineChanged();
}

void AppModel::openURL(const std::string& url, std::function<void()> done) {
    // Every exit, including the late reply from `control`, goes through `finish`, so the change is
    // announced and `done` runs exactly once.
    auto finish = [this, done = std::move(done)] {
        announceChange();
        if (done)
            done();
    };
    // 1.
    if (!m_preferences.urlAutomation) {
        setMessage(std::string(urlAutomationOff));
        return finish();
    }
    // 2.
    ControlRequest request;
    try {
        // Relative times in a link resolve against the current clock and the user's calendar; any
        // parse failure becomes the message.
        request = URLInput::parse(url, m_clock.now(), Calendar::current());
    } catch (...) {
        setMessage(describe(std::current_exception()));
        return finish();
    }
    // 3.
    if (request.closedLid && !m_preferences.closedLidURLAutomation) {
        setMessage(std::string(closedLidLinksOff));
        return finish();
    }
    // 4. to 6.
    std::weak_ptr<AppModel> weak = weak_from_this();
    // The reply may arrive after the model is gone; the weak pointer then turns it into a no-op,
    // and `done` is not called.
    control(request, ControlOrigin::url, [weak, finish = std::move(finish)](ControlResponse reply) mutable {
        auto model = weak.lock();
        if (!model)
            return;
        if (!reply.ok)
            model->setMessage(reply.message);
        finish();
    });
}

void AppModel::startScript(const ScriptStartOptions& options, ScriptStartDone done) {
    // 1.
    if (!allowNewWork(false))
        return done(std::nullopt, std::make_exception_ptr(InputError(m_message.value_or(std::string(unavailable)))));
    // 2.
    refreshPowerForAutomation();
    // 3. The change is made on a copy and saved before it is installed.
    WakeEngine copy = *m_engine;
    std::vector<UUID> earlier;
    // Earlier AppleScript holds are gathered before the new one starts, so it is not among those
    // stopped below.
    for (const auto& hold : copy.holds())
        if (hold.source == HoldSource::appleScript)
            earlier.push_back(hold.id);
    std::optional<double> duration = options.duration;
    // Asking for the default duration overrides any explicit duration in the options.
    if (options.usesDefaultDuration)
        duration = defaultDuration();
    // An unset option falls back to the preference: with allowDisplaySleep true and no option,
    // displayAwake is false.
    const bool displayAwake = !options.displaySleepAllowed.value_or(m_preferences.allowDisplaySleep);
    Hold started;
    try {
        started = copy.start({.source = HoldSource::appleScript,
                              .label = "AppleScript",
                              .duration = duration,
                              .displayAwake = displayAwake,
                              .lowPowerOverride = m_preferences.overrideLowPower,
                              .batteryOverride = false,
                              .closedLid = false},
                             m_clock.now());
    } catch (...) {
        const auto error = std::current_exception();
        // The live engine, still unchanged, is committed before the error is reported.
        commit(true, true);
        return done(std::nullopt, error);
    }
    // Earlier holds stop only after the new hold is in the copy, so the script always ends with
    // one AppleScript hold.
    for (const auto& id : earlier)
        copy.stop(id, HoldEndReason::reconfigured, m_clock.now());
    // 4.
    try {
        m_store->save(copy.snapshot());
    } catch (...) {
        const auto error = std::current_exception();
        commit(true, true);
        return done(std::nullopt, error);
    }
    // 5.
    m_engine = std::move(copy);
    engineChanged();
    // 6.
    if (!commit(true, false))
        return done(std::nullopt,
                    std::make_exception_ptr(InputError(m_message.value_or("Couldn't apply awake state."))));
    // 7., 8.
    const UUID id = started.id;
    // The new id is reported only once closed lid is in step; a synchronization error is reported
    // instead of the id.
    synchronizeClosedLid([id, done = std::move(done)](std::exception_ptr error) {
        if (error)
            return done(std::nullopt, error);
        done(id, nullptr);
    });
}

// Active means no expiry or an expiry after now. One active AppleScript hold wins; with none, a
// single active hold is used. Two active holds with one of them AppleScript give that one; two
// with none AppleScript, or two AppleScript holds, throw.
UUID AppModel::scriptClosedLidTarget() const {
    const Date now = m_clock.now();
    std::vector<const Hold*> active;
    for (const auto& hold : m_engine->holds())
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

void AppModel::setAutomationClosedLid(UUID id, bool enabled, ClosedLidDone done) {
    // 1. For both directions, before any check.
    refreshPowerForAutomation();
    // Turning off skips the paused check and the setup step; only turning on needs both.
    commit(true, true);
    // 3.
    if (!enabled)
        return setClosedLid(id, false, false, true, std::move(done));
    // 2.
    if (m_engine->automationPaused())
        return done(std::make_exception_ptr(WakeError(WakeError::Code::automationPaused)));
    std::weak_ptr<AppModel> weak = weak_from_this();
    // Setup may finish after the model is gone; the caller is then told it is unavailable rather
    // than left waiting.
    requireClosedLidSetup([weak, id, done = std::move(done)](std::exception_ptr error) mutable {
        auto model = weak.lock();
        if (error || !model)
            return done(error ? error : std::make_exception_ptr(InputError(std::string(unavailable))));
        model->setClosedLid(id, true, false, true, std::move(done));
    });
}

void AppModel::setTriggersEnabled(bool enabled) {
    if (!allowNewWork(false))
        throw InputError(m_message.value_or(std::string(unavailable)));
    AppSettings updated = m_preferences;
    updated.triggersEnabled = enabled;
    applySettings(updated);
    // Triggers are reconciled against their last inputs and refreshed so they act on the new
    // enabled flag before the commit.
    reconcileTriggers(m_lastTriggerInputs);
    refreshTriggers();
    if (!commit(true, true))
        throw InputError(m_message.value_or("Couldn't apply trigger state."));
}

void AppModel::setScriptDisplayAwake(bool awake) {
    if (!allowNewWork(false))
        throw InputError(m_message.value_or(std::string(unavailable)));
    refreshPowerForAutomation();
    // With holds running, each hold's display state changes; with none, the preference changes so
    // later holds follow it.
    if (!m_engine->holds().empty()) {
        // The ids are gathered before any change, so the loop walks its own list rather than the
        // engine's holds while they change.
        std::vector<UUID> ids;
        for (const auto& hold : m_engine->holds())
            ids.push_back(hold.id);
        for (const auto& id : ids) {
            m_engine->setDisplayAwake(id, awake);
            engineChanged();
        }
    } else {
        AppSettings updated = m_preferences;
        updated.allowDisplaySleep = !awake;
        applySettings(updated);
    }
    if (!commit(true, true))
        throw InputError(m_message.value_or("Couldn't apply display sleep state."));
}

void AppModel::performShortcut(ShortcutAction action) {
    switch (action) {
    case ShortcutAction::toggle: return toggle();
    case ShortcutAction::startDefault: return startDefault();
    case ShortcutAction::stop: return stopAll();
    // Durations are in seconds: 900 is 15 minutes, 3600 is 60.
    case ShortcutAction::start15: return start(900, false);
    case ShortcutAction::start60: return start(3600, false);
    case ShortcutAction::toggleDisplay: return toggleDisplaySleep();
    case ShortcutAction::openMenu: return;
    }
}

} // namespace oculant

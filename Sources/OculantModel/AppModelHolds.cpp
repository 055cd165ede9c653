/*
 * Turns user and system requests into changes of the wake engine. Every change goes through
 * mutate, which applies a fresh power reading, copies the engine, runs the change and hands the
 * copy to commitChange as the state to fall back to. allowNewWork guards only the requests that
 * add, lengthen or resume holds; stopping and display changes skip it, so holds can still end
 * while the app quits or updates. System transitions turn sleep, user switch and user return into
 * stopping, suspending or restoring holds according to the preferences.
 */
#include "OculantModel/AppModel.h"

#include "OculantServices/Updates/AppUpdating.h"
#include "OculantPlatform/Foundation/Clock.h"
#include "OculantModel/ModelText.h"

namespace oculant {

// Only a WakeError reaches the caller; any other exception becomes the status message and returns
// nullopt, just like success. commitChange runs on every path, and announceChange is called here
// only on the two error paths.
std::optional<WakeError> AppModel::mutate(const std::function<void(WakeEngine&)>& body) {
    m_engine->updatePower(m_readPower(), m_clock.now());
    // What a change that cannot be saved goes back to: the holds as the power reading left them.
    WakeEngine before = *m_engine;
    try {
        body(*m_engine);
    } catch (const WakeError& error) {
        engineChanged();
        setMessage(std::string(error.description()));
        commitChange(std::move(before));
        announceChange();
        return error;
    } catch (const std::exception& error) {
        engineChanged();
        setMessage(std::string(error.what()));
        commitChange(std::move(before));
        announceChange();
        return std::nullopt;
    }
    engineChanged();
    setMessage(std::nullopt);
    commitChange(std::move(before));
    return std::nullopt;
}

// allowSettingsRecovery lifts only the settings-recovery refusal, never the stopped, quitting or
// updater refusal; each refusal leaves a status message.
bool AppModel::allowNewWork(bool allowSettingsRecovery) {
    if (m_stopped || m_preparingToQuit || m_updater->blocksNewWork()) {
        m_log.info("allowNewWork refused: stopped={} preparingToQuit={} updaterBlocks={}", m_stopped,
                   m_preparingToQuit, m_updater->blocksNewWork());
        setMessage("Oculant is finishing an update or quitting.");
        announceChange();
        return false;
    }
    if (m_settingsRecoveryIssue && !allowSettingsRecovery) {
        m_log.info("allowNewWork refused: settings recovery issue");
        setMessage(std::string(ModelText::settingsRecovery));
        announceChange();
        return false;
    }
    return true;
}

std::optional<double> AppModel::defaultDuration() const {
    // A value below 1 means no deadline; 5 minutes gives 300 seconds.
    if (m_preferences.defaultMinutes >= 1)
        return m_preferences.defaultMinutes * 60.0;
    return std::nullopt;
}

void AppModel::start(std::optional<double> duration, bool batteryOverride) {
    if (!allowNewWork(false))
        return;
    // A set duration marks a timer and no duration an open-ended hold.
    const std::string label = duration ? "Manual timer" : "Keep awake";
    const auto error = mutate([&](WakeEngine& engine) {
        engine.start({.source = HoldSource::manual,
                      .label = label,
                      .duration = duration,
                      .displayAwake = !m_preferences.allowDisplaySleep,
                      .lowPowerOverride = m_preferences.overrideLowPower,
                      .batteryOverride = batteryOverride},
                     m_clock.now());
    });
    // The override prompt is offered only when a low-battery refusal hit a request that had not
    // already overridden it, and only if a handler is installed.
    if (error && error->code() == WakeError::Code::lowBattery && !batteryOverride && onBatteryOverrideNeeded)
        onBatteryOverrideNeeded(duration);
}

void AppModel::startDefault() { start(defaultDuration(), false); }

void AppModel::automaticStart(const std::string& label) {
    if (!allowNewWork(false))
        return;
    mutate([&](WakeEngine& engine) {
        // Command-line starts always use the default duration and never override the battery
        // guard.
        engine.start({.source = HoldSource::cli,
                      .label = label,
                      .duration = defaultDuration(),
                      .displayAwake = !m_preferences.allowDisplaySleep,
                      .lowPowerOverride = m_preferences.overrideLowPower},
                     m_clock.now());
    });
}

// Stops go through mutate without allowNewWork, so they work while quitting or in recovery.
void AppModel::stop(UUID id) {
    mutate([&](WakeEngine& engine) { engine.stop(id, HoldEndReason::stopped, m_clock.now()); });
}

void AppModel::stopAll() {
    mutate([&](WakeEngine& engine) { engine.stopAll(HoldEndReason::stopped, m_clock.now()); });
}

void AppModel::extend(UUID id, double seconds) {
    if (!allowNewWork(false))
        return;
    mutate([&](WakeEngine& engine) { engine.extend(id, seconds, m_clock.now()); });
}

void AppModel::setDisplayAwake(UUID id, bool enabled) {
    mutate([&](WakeEngine& engine) { engine.setDisplayAwake(id, enabled); });
}

// Any hold at all makes toggle stop every hold; otherwise it starts one with the default duration.
void AppModel::toggle() {
    if (!m_engine->holds().empty()) {
        stopAll();
        return;
    }
    startDefault();
}

void AppModel::toggleDisplaySleep() {
    if (m_engine->holds().empty()) {
        setMessage("Start an awake hold first.");
        announceChange();
        return;
    }
    // The target is the opposite of the engine's combined state, and it is applied to every hold.
    // For example, if any hold keeps the display awake, all holds are set to let it sleep.
    const bool target = !m_engine->desiredState().displayAwake;
    mutate([&](WakeEngine& engine) {
        std::vector<UUID> ids;
        for (const auto& hold : engine.holds())
            ids.push_back(hold.id);
        for (const auto& id : ids)
            engine.setDisplayAwake(id, target);
    });
}

void AppModel::handleSystemTransition(SystemTransition transition) {
    switch (transition) {
    case SystemTransition::sleep:
        // Without the preference, system sleep leaves holds untouched.
        if (m_preferences.stopOnSystemSleep)
            mutate([&](WakeEngine& engine) { engine.stopAll(HoldEndReason::sleep, m_clock.now()); });
        return;
    case SystemTransition::userSwitch:
        if (m_preferences.stopOnUserSwitch) {
            // Download holds are never brought back on return.
            const bool capture = m_preferences.resumeOnUserReturn;
            std::set<UUID> watched;
            // The ids of holds that have a download monitor are passed so the engine can leave
            // them out of what it captures.
            for (const auto& [id, monitor] : m_downloads)
                watched.insert(id);
            mutate([&](WakeEngine& engine) { engine.suspendForUserSwitch(capture, watched, m_clock.now()); });
        }
        return;
    case SystemTransition::userReturn: {
        // With switch handling off, any pending restoration is thrown away rather than applied.
        if (!m_preferences.stopOnUserSwitch) {
            mutate([](WakeEngine& engine) { engine.discardUserReturnRestoration(); });
            return;
        }
        if (m_preferences.resumeOnUserReturn && allowNewWork(false)) {
            std::optional<UserReturnRestoration> restoration;
            mutate([&](WakeEngine& engine) { restoration = engine.resumeAfterUserReturn(m_clock.now()); });
            // Triggers get a fresh evaluator and are re-read only when something was restored and
            // the restoration does not report wasPaused.
            if (restoration && !restoration->wasPaused) {
                m_triggerEvaluator = TriggerEvaluator();
                refreshTriggers();
            }
            return;
        }
        // Reached when resuming is off or allowNewWork refused.
        mutate([](WakeEngine& engine) { engine.discardUserReturnRestoration(); });
        return;
    }
    }
}

void AppModel::resumeAutomation() {
    const bool allowed = allowNewWork(false);
    // Read before mutate so the evaluator is reset only when automation was actually paused;
    // refreshTriggers runs either way.
    const bool pausedBefore = m_engine->automationPaused();
    m_log.info("resumeAutomation allowNewWork={} pausedBefore={}", allowed, pausedBefore);
    if (!allowed)
        return;
    mutate([](WakeEngine& engine) { engine.resumeAutomation(); });
    m_log.info("resumeAutomation pausedAfter={}", m_engine->automationPaused());
    if (pausedBefore)
        m_triggerEvaluator = TriggerEvaluator();
    refreshTriggers();
}

} // namespace oculant

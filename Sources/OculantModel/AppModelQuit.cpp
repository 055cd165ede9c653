/*
 * Handles the end of the model's life: quitting, preparing for an update, and the shutdown both of
 * them end in. Both preparations set m_preparingToQuit so that a second request is refused. They
 * then wait for confirmClosedLidOff, which synchronizes closed lid and then makes sure it is off,
 * before they call shutdown; a failure clears the flag and keeps the app open. updateActivity
 * reports what would stop an update from starting. shutdown runs once: it stops services, ends
 * every hold with m_historyShutdownReason, records history, and saves the holds unless a snapshot
 * for the next launch was already saved.
 */
#include "OculantModel/AppModel.h"

#include "OculantCore/Holds/StateStore.h"
#include "OculantCore/Power/AssertionControlling.h"
#include "OculantServices/ClosedLid/ClosedLidControlling.h"
#include "OculantServices/ClosedLid/ClosedLidFailure.h"
#include "OculantServices/ClosedLid/ClosedLidPermissionManaging.h"
#include "OculantServices/ClosedLid/HelperMigrating.h"
#include "OculantServices/DriveAlive/DriveAliveControlling.h"
#include "OculantServices/Feedback/FeedbackControlling.h"
#include "OculantServices/Updates/AppUpdating.h"
#include "OculantPlatform/Foundation/Clock.h"

namespace oculant {

// Checked in priority order: permission or migration work, then any closed-lid use, then a
// closed-lid readback that has not confirmed it disabled. Only when none of these applies is the
// state idle.
UpdateActivity AppModel::updateActivity() const {
    if (m_closedLidPermission->busy() || m_helperMigration->running())
        return UpdateActivity::helperChange;
    if (m_engine->desiredState().closedLid || m_closedLid->hasLease() || m_closedLid->pendingEnable() ||
        m_closedLid->busy())
        return UpdateActivity::closedLid;
    // Nothing reported yet by the closed-lid service; otherwise sleep must read as on again.
    const auto& state = m_closedLid->state();
    if (state && !state->readback.confirmedDisabled())
        return UpdateActivity::recovering;
    return UpdateActivity::idle;
}

void AppModel::checkForUpdates() {
    m_updater->checkForUpdates();
}

void AppModel::setAutomaticUpdateChecks(bool enabled) {
    m_updater->setAutomaticChecks(enabled);
}

// If the model is gone without an error, done gets nullopt, which counts as confirmed off. The off
// check runs only after synchronization succeeds.
void AppModel::confirmClosedLidOff(std::function<void(std::optional<std::string>)> done) {
    std::weak_ptr<AppModel> weak = weak_from_this();
    synchronizeClosedLid([weak, done](std::exception_ptr error) {
        auto model = weak.lock();
        if (!model || error)
            return done(error ? std::optional<std::string>(ClosedLidFailure(error).text()) : std::nullopt);
        model->ensureClosedLidOff([done](std::exception_ptr offError) {
            done(offError ? std::optional<std::string>(ClosedLidFailure(offError).text()) : std::nullopt);
        });
    });
}

void AppModel::prepareToQuit(std::function<void(bool)> done) {
    // An app that has already stopped may quit at once; a preparation already under way refuses
    // the second one.
    if (m_stopped)
        return done(true);
    if (m_preparingToQuit)
        return done(false);
    m_preparingToQuit = true;
    resetTriggerLidArming();
    // Closed-lid requests are dropped and committed before the off check, so the check runs
    // against holds that no longer ask for it.
    m_engine->clearClosedLidRequests();
    engineChanged();
    commit(true, true);

    std::weak_ptr<AppModel> weak = weak_from_this();
    confirmClosedLidOff([weak, done = std::move(done)](std::optional<std::string> error) {
        auto model = weak.lock();
        // A gone model lets the quit go ahead.
        if (!model)
            return done(true);
        if (error) {
            model->setMessage("Couldn't confirm closed-lid is off. Oculant is staying open: " + *error);
            model->announceChange();
            model->m_preparingToQuit = false;
            return done(false);
        }
        // shutdown runs while m_preparingToQuit is still set, and the flag is cleared afterwards.
        model->shutdown();
        model->m_preparingToQuit = false;
        done(true);
    });
}

void AppModel::prepareToUpdate(std::function<void(bool)> done) {
    if (m_stopped)
        return done(true);
    // Unlike quitting, an update does not turn closed lid off itself; it refuses unless
    // updateActivity is already idle.
    if (m_preparingToQuit || updateActivity() != UpdateActivity::idle) {
        setMessage("Turn off closed-lid and finish permission changes before updating.");
        announceChange();
        return done(false);
    }
    m_preparingToQuit = true;
    resetTriggerLidArming();

    std::weak_ptr<AppModel> weak = weak_from_this();
    confirmClosedLidOff([weak, done = std::move(done)](std::optional<std::string> error) {
        auto model = weak.lock();
        if (!model)
            return done(true);
        const auto refuse = [&](const std::string& reason) {
            model->setMessage("Couldn't prepare the update. Oculant is staying open: " + reason);
            model->announceChange();
            model->m_preparingToQuit = false;
            done(false);
        };
        if (error)
            return refuse(*error);
        try {
            // The relaunch snapshot is saved before shutdown, and m_savedForUpdate keeps shutdown
            // from overwriting it with the ended holds.
            model->m_store->save(model->relaunchEngine().snapshot());
        } catch (const std::exception& failure) {
            return refuse(failure.what());
        }
        model->m_savedForUpdate = true;
        model->m_historyShutdownReason = HoldEndReason::update;
        model->shutdown();
        model->m_preparingToQuit = false;
        done(true);
    });
}

WakeEngine AppModel::relaunchEngine() const {
    // The holds the relaunched application keeps, built the way its start will build them.
    const WakeEngine& engine = *m_engine;
    // Rebuilds an engine from the current snapshot with a fresh power reading and the same battery
    // floor settings, leaving the live engine untouched.
    return WakeEngine(engine.snapshot(), m_clock.now(), m_readPower(), engine.batteryFloor(),
                      engine.batteryFloorIgnoresAC());
}

void AppModel::shutdown() {
    if (m_stopped)
        return;
    // Set first so a repeated call, including one reached through recordHistory or a callback,
    // returns at once.
    m_stopped = true;
    resetTriggerLidArming();
    if (m_triggerLidTask)
        m_triggerLidTask->cancelled = true;
    stopTriggerMonitor();
    if (m_timer) {
        // The pending timer is cancelled and forgotten, so it cannot fire after shutdown.
        m_executor.cancel(*m_timer);
        m_timer.reset();
    }
    m_closedLid->invalidate();
    m_feedback->stop();
    m_driveAlive->stop();
    stopDownloads();

    // Holds end with m_historyShutdownReason; a package preparation or an update sets it before
    // calling shutdown.
    m_engine->quit(m_historyShutdownReason, m_clock.now());
    engineChanged();
    // recordHistory stamps events with m_now, so it is refreshed right after the holds end.
    setNow(m_clock.now());
    recordHistory();
    if (!m_savedForUpdate) {
        try {
            m_store->save(m_engine->snapshot());
        } catch (const std::exception& error) {
            // A failed save only changes the status message; assertions are still released.
            setMessage("Couldn't clear saved holds: " + std::string(error.what()));
        }
    }
    m_assertions->releaseAll();
    m_synchronizedHolds.reset();
}

} // namespace oculant

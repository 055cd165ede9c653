/*
 * Builds the closed-lid controller together with its in-process service. A sudo-driven power
 * runner feeds a serial driver, and a session guard wraps that driver with the marker store, this
 * process's pid, a start-time lookup and a watchdog launcher. The guard then serves the local
 * transport both as its session guard and as its power. The launcher's watchdog-lost callback
 * needs the transport, which can only be made after the guard. A shared, mutex-guarded slot
 * bridges that order: the callback reads the slot, and the slot is filled once the transport
 * exists.
 */
#include "OculantCore/ClosedLid/Session/ClosedLidMarkerStore.h"
#include "OculantCore/ClosedLid/Power/ClosedLidPowerReading.h"
#include "OculantCore/ClosedLid/Session/ClosedLidSessionGuard.h"
#include "OculantCore/ClosedLid/Session/ClosedLidWatchdog.h"
#include "OculantCore/ClosedLid/Power/SerialPowerDriver.h"
#include "OculantCore/ClosedLid/Power/SudoPowerRunner.h"
#include "OculantPlatform/Processes/ApplicationBundle.h"
#include "OculantPlatform/Processes/ProcessStartTime.h"
#include "OculantServices/ClosedLid/ClosedLidController.h"
#include "OculantServices/ClosedLid/ClosedLidWatchdogSpawner.h"
#include "OculantServices/ClosedLid/LocalClosedLidTransport.h"

#include <algorithm>
#include <mutex>
#include <unistd.h>

namespace oculant {

std::unique_ptr<ClosedLidController>
ClosedLidController::configured(const std::filesystem::path& stateDirectory, Executor& executor,
                                const SimulatedRoot& root, const std::filesystem::path& program,
                                const Intervals& intervals) {
    // Turns a millisecond override into the fractional seconds the guard and transport take; for
    // example, 250 ms becomes 0.25.
    const auto seconds = [](std::chrono::milliseconds value) { return std::chrono::duration<double>(value).count(); };
    auto runner = std::make_shared<SudoPowerRunner>(root);
    auto driver = std::make_shared<SerialPowerDriver>(runner, SystemClosedLidPowerReader::readback(root));
    ClosedLidMarkerStore store = ClosedLidMarkerStore::inDirectory(stateDirectory);
    // When no watchdog can run, the transport made below ends the session.
    struct WatchdogLost {
        // Both the one write of handler and every read go through this mutex. Until the write
        // below, handler is empty.
        std::mutex mutex;
        std::function<void()> handler;
    };
    // Shared so that the launcher's callback keeps the slot alive after configured returns.
    const auto lost = std::make_shared<WatchdogLost>();
    // The command-line tool inside the application's bundle; without a bundle there is none,
    // and turning sleep off fails with the spawner's own text.
    std::filesystem::path watchdog;
    if (const auto bundle = ApplicationBundle::containing(program))
        watchdog = bundle->contents() / "MacOS" / "oculant";
    // Beats keep their usual ratio to the time the watchdogs wait for one.
    double heartbeatInterval = ClosedLidSessionGuard::defaultHeartbeatInterval;
    // Scales the beat interval with the shortened timeout. A timeout a quarter of the default
    // gives a quarter of the usual interval. A timeout twice the default keeps the usual interval,
    // because min never lengthens it.
    if (intervals.watchdogHeartbeatTimeout) {
        const double timeout = seconds(*intervals.watchdogHeartbeatTimeout);
        heartbeatInterval =
            std::min(heartbeatInterval, timeout * heartbeatInterval / ClosedLidWatchdog::heartbeatTimeoutDefault);
    }
    auto sessionGuard = std::make_shared<ClosedLidSessionGuard>(
        driver, std::move(store), static_cast<std::int32_t>(::getpid()),
        [](std::int32_t pid) { return ProcessStartTime::micros(pid); }, [] { return Date::systemNow(); },
        ClosedLidWatchdogSpawner::launcher(watchdog, root, ClosedLidWatchdogSpawner::shared(),
                                           {intervals.watchdogMarkerPoll, intervals.watchdogHeartbeatTimeout},
                                           [lost](const ClosedLidWatchdogLaunch&) {
                                               // Copies the handler under the lock and calls it
                                               // after the lock is released, so the handler never
                                               // runs while the mutex is held.
                                               std::function<void()> handler;
                                               {
                                                   std::lock_guard lock(lost->mutex);
                                                   handler = lost->handler;
                                               }
                                               // A loss reported before the transport has installed
                                               // its handler is dropped.
                                               if (handler)
                                                   handler();
                                           }),
        heartbeatInterval, std::function<void()>(),
        [] { return ClosedLidWatchdogSpawner::shared().answering(); },
        intervals.lockWait ? seconds(*intervals.lockWait) : ClosedLidFileLock::defaultTimeout);
    // The session's marker names each command that turns sleep off while it runs.
    runner->started = [guard = std::weak_ptr<ClosedLidSessionGuard>(sessionGuard)](const PowerCommand& command,
                                                                                  std::int32_t pid) {
        // Only a command that turns sleep off is recorded; turning sleep back on and the other
        // kinds are ignored.
        if (command.kind != PowerCommand::Kind::setSleepDisabled || !command.disabled)
            return;
        // The hook holds the guard weakly, so the runner does not keep the guard alive; once the
        // guard is gone, commands go unrecorded.
        if (const auto alive = guard.lock())
            alive->commandStarted(pid);
    };

    LocalClosedLidTransport::Options options;
    options.sessionGuard = sessionGuard;
    options.power = sessionGuard;
    // One second between ticks unless the override is given.
    options.tickInterval = intervals.tick ? seconds(*intervals.tick) : 1;
    options.backoff = std::make_shared<RetryBackoff>(1, 30);
    // Building the controller starts no tick loop.
    options.autostart = false;
    options.simulatedRoot = root;
    auto transport = std::make_unique<LocalClosedLidTransport>(executor, std::move(options));
    {
        // Installed only now, because the transport is created after the guard whose launcher
        // reports the loss.
        std::lock_guard lock(lost->mutex);
        lost->handler = transport->watchdogLost();
    }
    // The controller checks the service's reported build against the transport's own build
    // identity.
    return std::make_unique<ClosedLidController>(executor, std::move(transport),
                                                 [] { return std::string(LocalClosedLidTransport::buildIdentity); });
}

} // namespace oculant

/*
 * Builds the running application's AppServices from what the entry read of the environment. It
 * starts from a cached power reading that the caller shares, then wires each platform service to
 * the same executor, state directory and simulated root. The endpoint is filled first because the
 * closed-lid controller, helper migration, feedback sounds and custom glyphs all take its state
 * directory. The closed-lid controller is made before the permission model so the model's
 * callbacks can reach its transport. Interval overrides apply only when the environment set them,
 * turned from milliseconds into seconds as doubles.
 */
#include "OculantUI/ApplicationServices.h"

#include "OculantCore/Power/CachedPowerReading.h"
#include "OculantCore/Power/NativeAssertions.h"
#include "OculantCore/Power/SystemPower.h"
#include "OculantModel/ResourceBundle.h"
#include "OculantPlatform/Foundation/Clock.h"
#include "OculantPlatform/Foundation/Log.h"
#include "OculantPlatform/PowerManagement/SystemInhibitors.h"
#include "OculantPlatform/Processes/ApplicationBundle.h"
#include "OculantPlatform/Simulation/RuntimeDirectory.h"
#include "OculantServices/ClosedLid/ClosedLidController.h"
#include "OculantServices/ClosedLid/ClosedLidPermissionModel.h"
#include "OculantServices/ClosedLid/HelperMigration.h"
#include "OculantServices/ClosedLid/HelperTransporting.h"
#include "OculantServices/DriveAlive/DriveAliveController.h"
#include "OculantServices/Feedback/FeedbackController.h"
#include "OculantServices/Shell/LoginItem.h"
#include "OculantServices/Triggers/NativeTriggerSources.h"
#include "OculantServices/Updates/AppUpdater.h"
#include "OculantUI/Feedback/AlsaSoundOutput.h"
#include "OculantUI/Feedback/NativeFeedbackService.h"
#include "OculantUI/Feedback/NativeFeedbackSounds.h"
#include "OculantUI/Glyphs/CustomGlyphStore.h"
#include "OculantUI/Glyphs/QtGlyphImageDecoder.h"

#include <QCoreApplication>
#include <chrono>
#include <string>
#include <unistd.h>
#include <vector>

namespace oculant {

// The lambda copies the simulated root, so the reader stays usable after the environment is gone;
// the cache also receives the root itself.
std::shared_ptr<CachedPowerReading> applicationPowerReading(const ApplicationEnvironment& environment) {
    const SimulatedRoot& root = environment.simulatedRoot;
    return std::make_shared<CachedPowerReading>([root] { return SystemPower::read(root); }, root);
}

AppServices applicationServices(Executor& executor, const ApplicationEnvironment& environment,
                                std::shared_ptr<UserAsking> asking, std::shared_ptr<CachedPowerReading> power) {
    const SimulatedRoot& root = environment.simulatedRoot;
    // Every later use of the state directory (closed-lid, helper migration, feedback sounds,
    // custom glyphs) reads it back from this endpoint, so it must be built first.
    AppServices services{SocketEndpoint(environment.stateDirectory, SocketRoots::of(environment.user))};
    services.user = environment.user;
    // Without an asker the model still gets an object, one that asks nobody, so it never has to
    // check for null.
    services.asking = asking ? std::move(asking) : std::make_shared<UnavailableUserAsking>();
    // The lambda holds the shared pointer, so the cached reading lives as long as `readPower`
    // does.
    services.readPower = [power = std::move(power)] { return power->read(); };
    // The process's one set of system power locks. Which of them this machine offers is said
    // once, off the main thread.
    auto inhibitors = std::make_shared<SystemInhibitors>(environment.buses);
    // The probe reports later, off the main thread; the callback only logs the report.
    inhibitors->probe([](const SystemInhibitors::Report& report) {
        Log("PowerAssertions").info("System power locks: {}", SystemInhibitors::describe(report));
    });
    services.assertions =
        std::make_shared<NativeAssertions>(runtimeDirectory(root, environment.user), std::move(inhibitors));
    services.executor = &executor;
    services.clock = &SystemClock::shared();
    services.processID = static_cast<int>(::getpid());
    services.program = environment.program;
    // The closed-lid service runs inside the application; the permission model reaches its
    // session guard and lets it retry at once after a set-up.
    ClosedLidController::Intervals intervals;
    // Each override is passed through as an optional, and one the environment did not set stays
    // empty.
    intervals.watchdogMarkerPoll = environment.watchdogMarkerPoll;
    intervals.watchdogHeartbeatTimeout = environment.watchdogHeartbeatTimeout;
    intervals.tick = environment.closedLidTick;
    intervals.lockWait = environment.closedLidLockWait;
    auto closedLid = ClosedLidController::configured(services.endpoint.stateDirectory, executor, root,
                                                     environment.program, intervals);
    // The three permission callbacks capture this raw pointer rather than the controller, so they
    // rely on `services` keeping the controller alive.
    HelperTransporting* transport = &closedLid->transport();
    // For example, 1500 ms becomes 1.5 seconds; without an override, HelperMigration's own
    // interval is used.
    const double jobCheck = environment.helperJobCheck
                                ? std::chrono::duration<double>(*environment.helperJobCheck).count()
                                : HelperMigration::jobCheckInterval;
    services.helperMigration =
        std::make_unique<HelperMigration>(executor, services.endpoint.stateDirectory, root, jobCheck);
    // Each callback forwards the permission model's request, with its completion, to the
    // closed-lid transport.
    services.closedLidPermission = std::make_unique<ClosedLidPermissionModel>(
        executor, ClosedLidPermissionModel::Permission::live(root),
        [transport](std::function<void(ClosedLidSessionGuard::Recovery)> done) {
            transport->recovery(std::move(done));
        },
        [transport](std::function<void(bool)> done) { transport->acknowledgeRestore(std::move(done)); },
        [transport](std::function<void()> done) { transport->retryForPermission(std::move(done)); });
    // The model owns both; the permission model goes first, so the transport outlives its use.
    services.closedLid = std::move(closedLid);
    // No update driver exists here yet.
    // Updates only for a plain launch of an installed bundle that turns them on.
    std::vector<std::string> arguments;
    // Qt's argument list is turned into std::string so AppUpdater can decide from the launch
    // alone; a QCoreApplication must already exist here.
    for (const QString& argument : QCoreApplication::arguments())
        arguments.push_back(argument.toStdString());
    services.updater = AppUpdater::forLaunch(arguments);
    services.loginItems = SystemLoginItemService::current(environment.user, environment.program);
    // This is set before the feedback controller because its sound store is built from
    // `services.resourceBundle`.
    services.resourceBundle = applicationResourceBundle();
    // Notices through the session bus's notification server, cue sounds through ALSA.
    services.feedback = std::make_unique<FeedbackController>(
        executor,
        std::make_unique<NativeFeedbackService>(executor, ApplicationBundle::main(),
                                                environment.buses.session),
        std::make_unique<NativeFeedbackSounds>(
            FeedbackSoundStore(services.endpoint.stateDirectory, services.resourceBundle),
            std::make_unique<AlsaSoundOutput>()));
    // The drive-alive controller needs only the executor.
    services.driveAlive = std::make_unique<DriveAliveController>(executor);
    // Trigger sources share the system clock, the simulated root and the user's environment with
    // the other services.
    services.triggerSources = std::make_shared<NativeTriggerSources>(SystemClock::shared(), root, environment.user);
    // For example, 250 ms becomes 0.25 seconds; without an override the model keeps its own
    // default.
    if (environment.triggerPoll)
        services.triggerPollInterval = std::chrono::duration<double>(*environment.triggerPoll).count();
    // The same millisecond-to-seconds conversion applies; it is left untouched when the
    // environment gave no value.
    if (environment.saveRetry)
        services.saveRetryInterval = std::chrono::duration<double>(*environment.saveRetry).count();
    services.glyphImageDecoder = std::make_shared<QtGlyphImageDecoder>();
    // Custom glyphs are stored under the same state directory as the endpoint.
    services.customGlyphs = std::make_unique<CustomGlyphStore>(services.endpoint.stateDirectory);
    return services;
}

} // namespace oculant

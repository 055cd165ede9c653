#include "OculantModel/Features/LifecycleFeature.h"
#include "OculantPlatform/Foundation/FileErrorText.h"

#include "OculantControl/Package/PackageHandoffStore.h"
#include "OculantCore/Holds/WakeEngine.h"
#include "OculantModel/Features/ClosedLidFeature.h"
#include "OculantModel/Features/HoldsFeature.h"
#include "OculantModel/Features/TriggersFeature.h"
#include "OculantModel/ModelCore.h"
#include "OculantPlatform/Foundation/Clock.h"
#include "OculantPlatform/Processes/ApplicationBundle.h"
#include "OculantServices/ClosedLid/ClosedLidControlling.h"
#include "OculantServices/ClosedLid/ClosedLidPermissionManaging.h"
#include "OculantServices/ClosedLid/HelperMigrating.h"
#include "OculantServices/Feedback/FeedbackControlling.h"
#include "OculantServices/Shell/CommandLineInstallation.h"
#include "OculantServices/Shell/LoginItem.h"
#include "OculantServices/Updates/AppUpdating.h"

#include <memory>
#include <system_error>

namespace oculant {

namespace {

constexpr const char* helperNotGone =
    "Oculant couldn't confirm its old background helper is gone. Turn off Oculant under Login Items & "
    "Extensions in System Settings, then try again.";
constexpr const char* permissionRemovalCancelled =
    "Removing the closed-lid permission was cancelled. Run prepare-uninstall again, or leave out "
    "--remove-lid-permission.";
constexpr const char* permissionRemovalFailed = "Couldn't remove the closed-lid permission.";

// The sentence a successful preparation leaves in the status line.
std::string preparedText(PackageIntent intent, bool removedLidPermission,
                         const std::optional<ClosedLidPermissionState>& permission) {
    if (intent == PackageIntent::update)
        return "Prepared for update. Unexpired timers will keep their original deadlines.";
    if (removedLidPermission)
        return "Prepared for removal. Closed-lid permission, login item and owned command line link are "
               "removed.";
    if (permission == ClosedLidPermissionState::needsRepair ||
        permission == ClosedLidPermissionState::blocked || permission == ClosedLidPermissionState::ready)
        return "Prepared for removal. Login item and owned command line link are removed. The closed-lid "
               "permission stays until you run prepare-uninstall --remove-lid-permission, oculant "
               "lid-permission "
               "remove, or the Remove button in Settings.";
    return "Prepared for removal. Login item and owned command line link are removed. The closed-lid "
           "permission "
           "stays until you run prepare-uninstall --remove-lid-permission.";
}

} // namespace

// One package preparation under way: what it was asked and how it answers.
struct LifecycleFeature::PackagePreparation {
    PackageIntent intent;
    std::filesystem::path app;
    bool removeLidPermission;
    std::function<void()> removeLoginItem;
    std::function<void()> removeCommandLine;
    std::function<void(bool)> done;
    bool helperWasApproved = false;
};

LifecycleFeature::LifecycleFeature(ModelCore& core, ClosedLidFeature& closedLid, TriggersFeature& triggers,
                                   HoldsFeature& holds, FeedbackControlling& feedback,
                                   std::unique_ptr<LoginItemService> loginItems, std::filesystem::path program)
    : m_core(core), m_closedLid(closedLid), m_triggers(triggers), m_holds(holds), m_feedback(feedback),
      m_loginItems(std::move(loginItems)), m_program(std::move(program)) {}

LifecycleFeature::~LifecycleFeature() = default;

UpdateActivity LifecycleFeature::updateActivity() const {
    const ClosedLidControlling& controller = m_closedLid.controller();
    if (m_closedLid.permission().busy() || m_closedLid.helperMigration().running())
        return UpdateActivity::helperChange;
    if (m_core.engine().desiredState().closedLid || controller.hasLease() || controller.pendingEnable() ||
        controller.busy())
        return UpdateActivity::closedLid;
    // Nothing reported yet by the closed-lid service; otherwise sleep must read as on again.
    const auto& state = controller.state();
    if (state && !state->readback.confirmedDisabled())
        return UpdateActivity::recovering;
    return UpdateActivity::idle;
}

void LifecycleFeature::checkForUpdates() {
    m_core.updater().checkForUpdates();
}

void LifecycleFeature::setAutomaticUpdateChecks(bool enabled) {
    m_core.updater().setAutomaticChecks(enabled);
}

void LifecycleFeature::confirmClosedLidOff(std::function<void(std::optional<std::string>)> done) {
    std::weak_ptr<LifecycleFeature> weak = m_core.weakRef(this);
    m_closedLid.synchronize([weak, done](std::optional<ClosedLidFailure> failure) {
        auto lifecycle = weak.lock();
        if (!lifecycle || failure)
            return done(failure ? std::optional<std::string>(failure->text) : std::nullopt);
        lifecycle->m_closedLid.ensureOff([done](std::optional<ClosedLidFailure> offFailure) {
            done(offFailure ? std::optional<std::string>(offFailure->text) : std::nullopt);
        });
    });
}

void LifecycleFeature::prepareToQuit(std::function<void(bool)> done) {
    if (m_core.stopped())
        return done(true);
    if (m_core.preparingToQuit())
        return done(false);
    m_core.setPreparingToQuit(true);
    m_triggers.disarm();
    m_core.change([](WakeEngine& engine) { engine.clearClosedLidRequests(); }, {.readPower = false});

    stopOnceClosedLidIsOff("Couldn't confirm closed-lid is off. Oculant is staying open: ", std::move(done));
}

void LifecycleFeature::prepareToUpdate(std::function<void(bool)> done) {
    if (m_core.stopped())
        return done(true);
    if (m_core.preparingToQuit() || updateActivity() != UpdateActivity::idle) {
        m_core.setMessage("Turn off closed-lid and finish permission changes before updating.");
        m_core.announceChange();
        return done(false);
    }
    m_core.setPreparingToQuit(true);
    m_triggers.disarm();

    // The holds the next launch keeps are saved for it before everything stops.
    stopOnceClosedLidIsOff("Couldn't prepare the update. Oculant is staying open: ", std::move(done),
                           [](LifecycleFeature& lifecycle) -> std::optional<std::string> {
                               try {
                                   lifecycle.m_core.saveRelaunchHolds(lifecycle.relaunchEngine().snapshot());
                               } catch (const std::exception& failure) {
                                   return failure.what();
                               }
                               lifecycle.m_savedForUpdate = true;
                               lifecycle.m_shutdownReason = HoldEndReason::update;
                               return std::nullopt;
                           });
}

void LifecycleFeature::stopOnceClosedLidIsOff(std::string_view refusal, std::function<void(bool)> done,
                                              BeforeStop beforeStop) {
    std::weak_ptr<LifecycleFeature> weak = m_core.weakRef(this);
    confirmClosedLidOff([weak, refusal = std::string(refusal), done = std::move(done),
                         beforeStop = std::move(beforeStop)](std::optional<std::string> error) {
        auto lifecycle = weak.lock();
        if (!lifecycle)
            return done(true);
        ModelCore& core = lifecycle->m_core;
        // A failure keeps the application open, with its holds in holds.json, and says why.
        if (!error && beforeStop)
            error = beforeStop(*lifecycle);
        if (error) {
            core.restoreRunningHolds();
            core.setMessage(refusal + *error);
            core.announceChange();
            core.setPreparingToQuit(false);
            return done(false);
        }
        lifecycle->shutdown();
        core.setPreparingToQuit(false);
        done(true);
    });
}

WakeEngine LifecycleFeature::relaunchEngine() const {
    // The holds the relaunched application keeps, built the way its start will build them.
    const WakeEngine& engine = m_core.engine();
    return WakeEngine(engine.snapshot(), m_core.clock().now(), m_core.readPower(), engine.batteryFloor(),
                      engine.batteryFloorIgnoresAC());
}

void LifecycleFeature::shutdown() {
    if (m_core.stopped())
        return;
    m_core.markStopped();
    // 1. Nothing more starts: the rules, the timer, the closed-lid controller, feedback and the
    // watches stop.
    m_triggers.stop();
    m_holds.stopTimer();
    m_closedLid.controller().invalidate();
    m_feedback.stop();
    m_holds.stopWatches();

    // 2. Every hold ends for the reason of the shutdown, and the history records it; the holds
    // file keeps none, unless a package preparation already saved the ones the next launch keeps;
    // the power assertions go.
    m_core.finish(m_shutdownReason, !m_savedForUpdate);
}

std::filesystem::path LifecycleFeature::bundlePath(const std::filesystem::path& program) {
    if (const auto bundle = ApplicationBundle::containing(program))
        return bundle->contents().parent_path();
    // Outside a bundle, the folder of the program stands for it.
    return program.parent_path();
}

void LifecycleFeature::prepareForPackage(PackageIntent intent, std::filesystem::path app,
                                         bool removeLidPermission, std::function<void()> removeLoginItem,
                                         std::function<void()> removeCommandLine,
                                         std::function<void(bool mayExit)> done) {
    // 1. Not while the model closes, closed lid is in use, or the helper or permission changes.
    if (m_core.closing() || updateActivity() != UpdateActivity::idle) {
        m_core.setMessage("Turn off closed-lid and finish permission changes before preparing the package.");
        m_core.announceChange();
        return done(false);
    }
    auto preparation = std::make_shared<PackagePreparation>(
        PackagePreparation{intent, std::move(app), removeLidPermission, std::move(removeLoginItem),
                           std::move(removeCommandLine), std::move(done)});
    // 2. The model prepares to quit: no new work starts and the rules are disarmed.
    m_core.setPreparingToQuit(true);
    m_triggers.disarm();
    // 3. A hand-off left from an earlier preparation goes.
    try {
        PackageHandoffStore(m_core.stateDirectory()).clear();
    } catch (const std::exception& error) {
        return failPackagePreparation(failureText(error), *preparation);
    }
    // 4. Whether the old helper was approved goes into the hand-off.
    preparation->helperWasApproved = m_closedLid.helperMigration().helperWasApproved();

    std::weak_ptr<LifecycleFeature> weak = m_core.weakRef(this);
    const auto unlessGone = [weak, preparation](auto step) {
        return [weak, preparation, step](auto... result) {
            if (auto lifecycle = weak.lock())
                return step(*lifecycle, result...);
            preparation->done(false);
        };
    };
    // 5. The helper migration runs first.
    m_closedLid.helperMigration().run(unlessGone([unlessGone, preparation](LifecycleFeature& lifecycle) {
        // 6. A helper job still present fails the preparation.
        lifecycle.m_closedLid.helperMigration().helperJobStillPresent(
            unlessGone([unlessGone, preparation](LifecycleFeature& migrated, bool stillPresent) {
                if (stillPresent) {
                    const auto& record = migrated.m_closedLid.helperMigration().record();
                    return migrated.failPackagePreparation(record ? record->message : helperNotGone,
                                                           *preparation);
                }
                // 7. Closed lid must be confirmed off before the uninstall's removals and the hand-off.
                migrated.confirmClosedLidOff(
                    unlessGone([preparation](LifecycleFeature& confirmed, std::optional<std::string> error) {
                        if (error)
                            return confirmed.failPackagePreparation(*error, *preparation);
                        confirmed.removeForUninstall(preparation);
                    }));
            }));
    }));
}

void LifecycleFeature::removeForUninstall(std::shared_ptr<PackagePreparation> preparation) {
    if (preparation->intent != PackageIntent::uninstall)
        return finishPackagePreparation(*preparation);
    // The permission model's own removal: the model's gate would refuse while preparing.
    if (!preparation->removeLidPermission)
        return removeLoginItemAndLink(*preparation);
    std::weak_ptr<LifecycleFeature> weak = m_core.weakRef(this);
    m_closedLid.permission().remove([weak, preparation](ClosedLidPermissionManaging::Result result) {
        auto lifecycle = weak.lock();
        if (!lifecycle)
            return preparation->done(false);
        switch (result) {
        case ClosedLidPermissionManaging::Result::done:
            return lifecycle->removeLoginItemAndLink(*preparation);
        case ClosedLidPermissionManaging::Result::cancelled:
            return lifecycle->failPackagePreparation(permissionRemovalCancelled, *preparation);
        case ClosedLidPermissionManaging::Result::failed:
            return lifecycle->failPackagePreparation(
                lifecycle->m_closedLid.permission().lastError().value_or(permissionRemovalFailed),
                *preparation);
        }
    });
}

void LifecycleFeature::removeLoginItemAndLink(const PackagePreparation& preparation) {
    try {
        // The login item goes.
        if (preparation.removeLoginItem) {
            preparation.removeLoginItem();
        } else {
            const auto status = m_loginItems->status();
            if (status == LoginItemService::Status::enabled ||
                status == LoginItemService::Status::requiresApproval)
                m_loginItems->unregisterItem();
        }
        // The command-line link goes; a link that points elsewhere is not ours and stays.
        if (preparation.removeCommandLine) {
            preparation.removeCommandLine();
        } else if (const auto link = CommandLineInstallation::forApplication(preparation.app, m_core.user());
                   link.isInstalled()) {
            link.remove();
        }
    } catch (const std::exception& error) {
        return failPackagePreparation(failureText(error), preparation);
    }
    finishPackagePreparation(preparation);
}

void LifecycleFeature::finishPackagePreparation(const PackagePreparation& preparation) {
    const bool uninstall = preparation.intent == PackageIntent::uninstall;
    try {
        // 1. The holds the next launch keeps, built the way its start will build them; none
        // after an uninstall.
        WakeEngine next = relaunchEngine();
        if (uninstall)
            next.quit(HoldEndReason::quit, m_core.clock().now());
        // 2. They are saved for it.
        m_core.saveRelaunchHolds(next.snapshot());
        // 3. The hand-off names the application, by its resolved path, for the next launch.
        std::error_code error;
        auto resolved = std::filesystem::canonical(preparation.app, error);
        if (error)
            resolved = preparation.app;
        PackageHandoffStore(m_core.stateDirectory())
            .save(PackageHandoff(preparation.intent, resolved.string(), m_core.clock().now(),
                                 !uninstall && preparation.helperWasApproved));
    } catch (const std::exception& error) {
        return failPackagePreparation(failureText(error), preparation);
    }
    // 4. This run shuts down without saving over them.
    m_savedForUpdate = true;
    m_shutdownReason = uninstall ? HoldEndReason::packageRemoval : HoldEndReason::update;
    shutdown();
    // 5. The status line says what was prepared.
    m_core.setMessage(
        preparedText(preparation.intent, preparation.removeLidPermission, m_closedLid.permission().state()));
    // 6. The preparation ends, and the caller may exit.
    m_core.setPreparingToQuit(false);
    preparation.done(true);
}

void LifecycleFeature::failPackagePreparation(const std::string& reason,
                                              const PackagePreparation& preparation) {
    // The application stays open with its holds: holds.json holds them again, and no hand-off
    // record is left for a package step to trust.
    m_core.restoreRunningHolds();
    try {
        PackageHandoffStore(m_core.stateDirectory()).clear();
    } catch (const std::exception&) {
        // The failure being reported matters more.
    }
    m_core.setMessage("Couldn't prepare the package. Oculant is staying open: " + reason);
    m_core.announceChange();
    m_core.setPreparingToQuit(false);
    preparation.done(false);
}

} // namespace oculant

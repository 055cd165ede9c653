/*
 * Prepares the running app to be updated or removed by an outside package step, as a chain of
 * asynchronous steps. The chain refuses if anything is busy, marks the model as preparing, clears
 * any earlier handoff and runs the helper migration. It then checks that the old helper job is
 * gone and confirms closed lid is off. For an uninstall it optionally removes the lid permission,
 * then the login item and command line link. Last it saves the holds for the next launch, writes a
 * handoff record and shuts down. One shared PackagePreparation travels through every step and ends
 * by calling its done, true only when the caller may exit. Any failure goes through
 * failPackagePreparation, which clears the handoff, reports the reason and leaves the app running.
 */
#include "OculantModel/AppModel.h"

#include "OculantControl/Package/PackageHandoffStore.h"
#include "OculantControl/Protocol/ControlReplyCode.h"
#include "OculantControl/Protocol/ControlRequest.h"
#include "OculantControl/Protocol/ControlResponse.h"
#include "OculantCore/Holds/StateStore.h"
#include "OculantServices/ClosedLid/ClosedLidPermissionManaging.h"
#include "OculantServices/ClosedLid/HelperMigrating.h"
#include "OculantServices/Shell/CommandLineInstallation.h"
#include "OculantServices/Shell/LoginItem.h"
#include "OculantServices/Updates/AppUpdating.h"
#include "OculantPlatform/Foundation/Clock.h"
#include "OculantPlatform/Processes/ApplicationBundle.h"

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
    // There are three removal texts. One is for a removed permission. One is for a permission in
    // needsRepair, blocked or ready, which lists every way to remove it. The last is for any other
    // or unknown state, which names only the prepare-uninstall flag.
    if (intent == PackageIntent::update)
        return "Prepared for update. Unexpired timers will keep their original deadlines.";
    if (removedLidPermission)
        return "Prepared for removal. Closed-lid permission, login item and owned command line link are removed.";
    if (permission == ClosedLidPermissionState::needsRepair || permission == ClosedLidPermissionState::blocked ||
        permission == ClosedLidPermissionState::ready)
        return "Prepared for removal. Login item and owned command line link are removed. The closed-lid "
               "permission stays until you run prepare-uninstall --remove-lid-permission, oculant lid-permission "
               "remove, or the Remove button in Settings.";
    return "Prepared for removal. Login item and owned command line link are removed. The closed-lid permission "
           "stays until you run prepare-uninstall --remove-lid-permission.";
}

} // namespace

// One package preparation under way: what it was asked and how it answers.
struct AppModel::PackagePreparation {
    // Chooses between the update path and the uninstall path in removeForUninstall and
    // finishPackagePreparation.
    PackageIntent intent;
    // The application path, used to find its command line link and, resolved, stored in the
    // handoff.
    std::filesystem::path app;
    // Set only for an uninstall when called through controlPackage.
    bool removeLidPermission;
    // When empty, the model's own login item service is used instead.
    std::function<void()> removeLoginItem;
    // When empty, the link for app is removed only if CommandLineInstallation reports it
    // installed.
    std::function<void()> removeCommandLine;
    // true means the caller may exit; false means the app stays open.
    std::function<void(bool)> done;
    // Read before the migration runs, and written to the handoff only for an update.
    bool helperWasApproved = false;
};

// Uses the parent of the bundle's contents folder when there is a bundle. Otherwise it uses the
// parent of the program's link, which is an empty path if the link cannot be read.
std::filesystem::path AppModel::mainBundlePath() {
    if (const auto bundle = ApplicationBundle::main())
        return bundle->contents().parent_path();
    // Outside a bundle, the folder of the program stands for it.
    std::error_code error;
    return std::filesystem::read_symlink("/proc/self/exe", error).parent_path();
}

void AppModel::prepareForPackage(PackageIntent intent, std::filesystem::path app, bool removeLidPermission,
                                 std::function<void()> removeLoginItem, std::function<void()> removeCommandLine,
                                 std::function<void(bool mayExit)> done) {
    // 1.
    if (m_stopped || m_preparingToQuit || m_updater->blocksNewWork() || updateActivity() != UpdateActivity::idle) {
        // This refusal leaves m_preparingToQuit unset and nothing else changed.
        setMessage("Turn off closed-lid and finish permission changes before preparing the package.");
        announceChange();
        return done(false);
    }
    auto preparation = std::make_shared<PackagePreparation>(PackagePreparation{
        intent, std::move(app), removeLidPermission, std::move(removeLoginItem), std::move(removeCommandLine),
        std::move(done)});
    // 2.
    m_preparingToQuit = true;
    resetTriggerLidArming();
    // 3.
    try {
        // A failure to clear stops the preparation here, before the migration or any removal
        // starts.
        PackageHandoffStore(stateDirectory()).clear();
    } catch (const std::exception& error) {
        return failPackagePreparation(error.what(), *preparation);
    }
    // 4.
    preparation->helperWasApproved = m_helperMigration->helperWasApproved();

    std::weak_ptr<AppModel> weak = weak_from_this();
    // Wraps each step's callback: it forwards the callback's arguments along with the locked
    // model, or calls done(false) when the model is gone, so no step runs against a destroyed
    // model.
    const auto unlessGone = [weak, preparation](auto step) {
        return [weak, preparation, step](auto... result) {
            if (auto model = weak.lock())
                return step(*model, result...);
            preparation->done(false);
        };
    };
    // 5.
    m_helperMigration->run(unlessGone([unlessGone, preparation](AppModel& model) {
        // 6.
        model.m_helperMigration->helperJobStillPresent(
            unlessGone([unlessGone, preparation](AppModel& migrated, bool stillPresent) {
                // A job that is still present fails the preparation, using the migration record's
                // message when there is one.
                if (stillPresent) {
                    const auto& record = migrated.m_helperMigration->record();
                    return migrated.failPackagePreparation(record ? record->message : helperNotGone, *preparation);
                }
                // 7.
                migrated.confirmClosedLidOff(
                    unlessGone([preparation](AppModel& confirmed, std::optional<std::string> error) {
                        // Closed lid must be confirmed off before anything is removed or saved.
                        if (error)
                            return confirmed.failPackagePreparation(*error, *preparation);
                        confirmed.removeForUninstall(preparation);
                    }));
            }));
    }));
}

// An update skips every removal. An uninstall without the permission flag goes straight to the
// login item and link.
void AppModel::removeForUninstall(std::shared_ptr<PackagePreparation> preparation) {
    if (preparation->intent != PackageIntent::uninstall)
        return finishPackagePreparation(*preparation);
    // 8.1. The permission model's own removal: the model's gate would refuse while preparing.
    if (!preparation->removeLidPermission)
        return removeLoginItemAndLink(*preparation);
    std::weak_ptr<AppModel> weak = weak_from_this();
    m_closedLidPermission->remove([weak, preparation](ClosedLidPermissionManaging::Result result) {
        auto model = weak.lock();
        if (!model)
            return preparation->done(false);
        // Cancellation and failure each stop the preparation with their own text; only done
        // continues to the login item and link.
        switch (result) {
        case ClosedLidPermissionManaging::Result::done: return model->removeLoginItemAndLink(*preparation);
        case ClosedLidPermissionManaging::Result::cancelled:
            return model->failPackagePreparation(permissionRemovalCancelled, *preparation);
        case ClosedLidPermissionManaging::Result::failed:
            return model->failPackagePreparation(
                model->m_closedLidPermission->lastError().value_or(permissionRemovalFailed), *preparation);
        }
    });
}

// A caller-given remover takes precedence over the services. A throw from either remover fails the
// preparation, even if the login item is already gone.
void AppModel::removeLoginItemAndLink(const PackagePreparation& preparation) {
    try {
        // 8.2.
        if (preparation.removeLoginItem) {
            preparation.removeLoginItem();
        } else {
            const auto status = m_loginItems->status();
            // Only an enabled or approval-pending item is unregistered; any other status is left
            // as it is.
            if (status == LoginItemService::Status::enabled || status == LoginItemService::Status::requiresApproval)
                m_loginItems->unregisterItem();
        }
        // 8.3. A link that points elsewhere is not ours and stays.
        if (preparation.removeCommandLine) {
            preparation.removeCommandLine();
        } else if (const auto link = CommandLineInstallation::forApplication(preparation.app); link.isInstalled()) {
            link.remove();
        }
    } catch (const std::exception& error) {
        return failPackagePreparation(error.what(), preparation);
    }
    finishPackagePreparation(preparation);
}

void AppModel::finishPackagePreparation(const PackagePreparation& preparation) {
    const bool uninstall = preparation.intent == PackageIntent::uninstall;
    try {
        // 9. The holds the next launch keeps, built the way its start will build them; none
        // after an uninstall.
        WakeEngine next = relaunchEngine();
        // Quitting every hold makes the saved snapshot empty for an uninstall.
        if (uninstall)
            next.quit(HoldEndReason::quit, m_clock.now());
        // 10.
        m_store->save(next.snapshot());
        // 11.
        std::error_code error;
        // If the path cannot be resolved, the given path is stored as it is.
        auto resolved = std::filesystem::canonical(preparation.app, error);
        if (error)
            resolved = preparation.app;
        // The handoff stores the intent, the app path, the time and, for an update only, whether
        // the helper was approved.
        PackageHandoffStore(stateDirectory())
            .save(PackageHandoff(preparation.intent, resolved.string(), m_clock.now(),
                                 !uninstall && preparation.helperWasApproved));
    } catch (const std::exception& error) {
        return failPackagePreparation(error.what(), preparation);
    }
    // 12.
    m_savedForUpdate = true;
    // m_savedForUpdate is set before shutdown so shutdown keeps the snapshot just saved, and
    // history ends the holds with removal or update as the reason.
    m_historyShutdownReason = uninstall ? HoldEndReason::packageRemoval : HoldEndReason::update;
    shutdown();
    // 13.
    setMessage(preparedText(preparation.intent, preparation.removeLidPermission, m_closedLidPermission->state()));
    // 14.
    m_preparingToQuit = false;
    // The status message and the reset flag are in place before done, which can make the caller
    // exit.
    preparation.done(true);
}

// Clears the handoff so no partial record is left behind, reports the reason, resets the preparing
// flag and tells the caller not to exit.
void AppModel::failPackagePreparation(const std::string& reason, const PackagePreparation& preparation) {
    try {
        PackageHandoffStore(stateDirectory()).clear();
    } catch (const std::exception&) {
        // The failure being reported matters more.
    }
    setMessage("Couldn't prepare the package. Oculant is staying open: " + reason);
    announceChange();
    m_preparingToQuit = false;
    preparation.done(false);
}

// The permission flag counts only for an uninstall. Empty removers make the model use its own
// services. A success reply carries the status message and this process's id; a failure carries
// the message and packageFailure.
void AppModel::controlPackage(const ControlRequest& request, std::function<void(ControlResponse)> completion) {
    const bool uninstall = request.action == ControlAction::prepareUninstall;
    std::weak_ptr<AppModel> weak = weak_from_this();
    prepareForPackage(uninstall ? PackageIntent::uninstall : PackageIntent::update, mainBundlePath(),
                      uninstall && request.removeLidPermission, {}, {},
                      [weak, completion = std::move(completion)](bool prepared) {
                          ControlResponse response;
                          response.ok = prepared;
                          if (auto model = weak.lock()) {
                              response.message = model->m_message;
                              if (prepared)
                                  response.appPID = model->m_processID;
                          }
                          if (!prepared)
                              response.code = std::string(ControlReplyCode::packageFailure);
                          completion(std::move(response));
                      });
}

} // namespace oculant

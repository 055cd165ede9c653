#pragma once

#include "OculantControl/Package/PackageIntent.h"
#include "OculantCore/Holds/HoldEndReason.h"
#include "OculantServices/Updates/UpdateActivity.h"

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace oculant {

class ClosedLidFeature;
class FeedbackControlling;
class HoldsFeature;
class LoginItemService;
class ModelCore;
class TriggersFeature;
class WakeEngine;

// The end of the application: quitting, installing an update, preparing for an outside
// installer, and the one-time stop of everything the model runs; and the update checks. Reaches
// closed lid to confirm it off, and the holds and the triggers to stop them; the core ends the
// holds and records them in history.
class LifecycleFeature {
  public:
    LifecycleFeature(ModelCore& core, ClosedLidFeature& closedLid, TriggersFeature& triggers,
                     HoldsFeature& holds, FeedbackControlling& feedback,
                     std::unique_ptr<LoginItemService> loginItems, std::filesystem::path program);
    ~LifecycleFeature();

    LifecycleFeature(const LifecycleFeature&) = delete;
    LifecycleFeature& operator=(const LifecycleFeature&) = delete;

    // Before an ordinary quit: no hold asks for closed lid any more, closed lid is confirmed
    // off, then everything stops. `done` gets true when the application may exit; false with
    // the message set when closed lid could not be confirmed off, and false without a message
    // while another preparation runs. `done` runs on the executor's thread, possibly later.
    void prepareToQuit(std::function<void(bool mayExit)> done);
    // The same before an update is installed: only while the model is idle, and the holds the
    // next launch keeps are saved for it.
    void prepareToUpdate(std::function<void(bool mayExit)> done);
    // Before an outside installer replaces (`update`) or removes (`uninstall`) the application at
    // `app`: only while idle; removes the older helper, confirms closed lid off, for an uninstall
    // removes the permission (when asked), the login item and the link to this bundle's tool
    // (through the given functions, or the default removals when they are empty), saves the holds
    // the next launch keeps and the hand-off record, then stops everything. `done` gets true when
    // the application may exit; on false the message says why and no hand-off record is left.
    void prepareForPackage(PackageIntent intent, std::filesystem::path app, bool removeLidPermission,
                           std::function<void()> removeLoginItem, std::function<void()> removeCommandLine,
                           std::function<void(bool mayExit)> done);
    // The application bundle `program` runs from (the folder of the program outside one).
    static std::filesystem::path bundlePath(const std::filesystem::path& program);
    // The bundle of this application's program as its entry found it at start (see
    // AppServices::program): after an upgrade in place it names the new copy, never a removed one.
    std::filesystem::path bundlePath() const { return bundlePath(m_program); }
    // The one-time stop of everything the model runs.
    void shutdown();
    // What keeps an update from being installed now.
    UpdateActivity updateActivity() const;

    // The user's "Check for Updates…" and the "Check automatically" switch; the updater's
    // state is read through the façade's `updater()`.
    void checkForUpdates();
    void setAutomaticUpdateChecks(bool enabled);

  private:
    struct PackagePreparation;
    // Closed lid confirmed off before the application may exit.
    void confirmClosedLidOff(std::function<void(std::optional<std::string> error)> done);
    // Work between the confirmation and the stop (an update saves the holds its relaunch keeps):
    // a reason to stay open, or none.
    using BeforeStop = std::function<std::optional<std::string>(LifecycleFeature&)>;
    // The end of a quit or an update: closed lid is confirmed off, `beforeStop` runs, then
    // everything stops and `done` gets true (also when the model is gone meanwhile). A failure
    // of either keeps the application open: the message is `refusal` followed by the reason,
    // the preparation ends and `done` gets false.
    void stopOnceClosedLidIsOff(std::string_view refusal, std::function<void(bool mayExit)> done,
                                BeforeStop beforeStop = {});
    // The engine the next launch builds from the current holds.
    WakeEngine relaunchEngine() const;
    void removeForUninstall(std::shared_ptr<PackagePreparation> preparation);
    void removeLoginItemAndLink(const PackagePreparation& preparation);
    void finishPackagePreparation(const PackagePreparation& preparation);
    void failPackagePreparation(const std::string& reason, const PackagePreparation& preparation);

    ModelCore& m_core;
    ClosedLidFeature& m_closedLid;
    TriggersFeature& m_triggers;
    HoldsFeature& m_holds;
    FeedbackControlling& m_feedback;
    std::unique_ptr<LoginItemService> m_loginItems;
    std::filesystem::path m_program;
    bool m_savedForUpdate = false;
    HoldEndReason m_shutdownReason = HoldEndReason::quit;
};

} // namespace oculant

#pragma once

#include "OculantCore/ClosedLid/Service/ClosedLidPolicy.h"
#include "OculantModel/Features/ClosedLidChange.h"
#include "OculantServices/ClosedLid/ClosedLidFailure.h"
#include "OculantServices/ClosedLid/ClosedLidPermissionManaging.h"

#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <variant>
#include <vector>

namespace oculant {

class ClosedLidControlling;
class ClosedLidTriggers;
class FeedbackControlling;
class HelperMigrating;
class ModelCore;
class UserAsking;
struct ControlResponse;
struct EngineSnapshot;

// Closed-lid holds: a hold asks for closed lid through its flag, which is set only after the
// controller confirmed; the closed-lid reset turns closed lid off once no hold asks for it. Also
// the closed-lid permission, the older helper's removal and the battery question. Owns the three
// closed-lid services; reaches the trigger rules only through `ClosedLidTriggers`.
class ClosedLidFeature {
  public:
    // Every closed-lid operation answers on the executor's thread with nothing on success or
    // why it failed: the controller's failure as it gave it, or the feature's own.
    using Done = std::function<void(std::optional<ClosedLidFailure> failure)>;

    // `saved` is what the launch read from the holds file.
    ClosedLidFeature(ModelCore& core, ClosedLidTriggers& triggers,
                     std::unique_ptr<ClosedLidControlling> controller,
                     std::unique_ptr<HelperMigrating> helperMigration,
                     std::unique_ptr<ClosedLidPermissionManaging> permission, FeedbackControlling& feedback,
                     UserAsking& asking, const EngineSnapshot& saved);
    ~ClosedLidFeature();

    ClosedLidFeature(const ClosedLidFeature&) = delete;
    ClosedLidFeature& operator=(const ClosedLidFeature&) = delete;

    // --- Closed lid for holds ---
    // The safety limits an enable sends, from the settings.
    ClosedLidPolicy policy() const;
    // Turns closed lid on or off for one hold; the hold's flag is set only once the controller
    // confirmed, the request is still current and valid, and the holds were saved.
    void set(ClosedLidChange change, Done done);
    // Closed lid's part of a control request's answer, once the holds changed as `reply` says.
    struct HoldRequestFollowUp {
        // The hold the request started with closed lid asked for.
        std::optional<UUID> enableFor;
        // Closed lid is brought in line with the holds afterwards.
        bool synchronize = false;
    };
    // Turns closed lid on for `enableFor` (a hold whose closed lid cannot be turned on is ended
    // for helperFailure, and the reply fails saying why and names no hold), then brings closed
    // lid in line when asked; a failure of that fails a reply that had succeeded. `done` gets
    // the reply with closed lid's outcome in it.
    void followHoldRequest(ControlResponse reply, HoldRequestFollowUp followUp,
                           std::function<void(ControlResponse)> done);
    // Brings the controller in line with the holds: waits for the running reset, then turns
    // closed lid off unless a hold asks for it or sleep already reads normal.
    void synchronize(Done done);
    // After a turn-off's change: synchronizes, then fails with `unsaved`, the change's failure,
    // when it has one.
    void synchronizeAfterTurnOff(std::optional<std::string> unsaved, Done done);
    // Turns closed lid off unless sleep already reads normal with no lease or enable pending.
    void ensureOff(Done done);
    // Ends every hold with the reason `sleep`, turns closed lid off and asks the system to sleep;
    // failures become the message.
    void sleepNow();
    // Answers nothing when closed lid may start on the present power source (asking the user
    // first when `allowPrompt` and no answer is on record), else the refusal.
    void confirmBatteryWarning(bool allowPrompt, Done done);
    // Why closed lid stopped without being asked to, while a hold it was on for still runs
    // without it (its lease was lost, or the application was restarted after it ended
    // abnormally); `status` says it. None once closed lid is on again.
    std::optional<std::string> loss() const;
    // While sleep may be off because of Oculant and turning it back on failed (this run's, or
    // the start-up restore of an earlier run's), one line that says so, why and the way out;
    // none otherwise. `status` says it, in its JSON too.
    std::optional<std::string> sleepRestore() const;
    // The controller's state changed: a normal-sleep reading ends a failed start-up restore for
    // good, and once closed lid is off and settled a failed turning off leaves the status line.
    void controllerChanged();
    // Whether the status item's menu exists (a tray holds it): a refusal that sends a person to
    // enable closed-lid once names the menu, else the Closed Lid page. Until told, the menu.
    void setMenuAvailable(bool available) { m_menuAvailable = available; }

    // --- The closed-lid permission ---
    // Re-reads the permission state (not while a change runs); tells observers afterwards.
    void refreshPermission();
    // Sets the permission up or repairs it through the administrator prompt; the permission
    // model's failure text becomes the message (none after a success).
    void setUpPermission(std::function<void(ClosedLidPermissionManaging::Result)> done);
    // Turns closed lid off for every hold, waits for that, then removes the permission; when
    // closing down fails the rule stays.
    void removePermission(std::function<void(ClosedLidPermissionManaging::Result)> done);
    // Turns normal sleep back on through the administrator prompt; reports through the message.
    void restoreNormalSleep(std::function<void()> done = {});
    // Forgets the older helper's removal record (the Closed Lid page's "Dismiss").
    void dismissHelperMigration();
    // Re-reads the permission; fails (`input`) unless closed lid can use it.
    void requireSetup(Done done);

    // --- The services, to read their state; they change only through the model ---
    const ClosedLidControlling& controller() const { return *m_controller; }
    ClosedLidControlling& controller() { return *m_controller; }
    const ClosedLidPermissionManaging& permission() const { return *m_permission; }
    ClosedLidPermissionManaging& permission() { return *m_permission; }
    const HelperMigrating& helperMigration() const { return *m_helperMigration; }
    HelperMigrating& helperMigration() { return *m_helperMigration; }

    // --- For the trigger pass, the commit and the lifecycle ---
    // A permission change, a controller operation or an enable is under way.
    bool changing() const;
    // The closed-lid reset runs.
    bool resetting() const { return m_reset.has_value(); }
    // Turns closed lid off once no hold asks for it (the commit's step).
    void queueReset();
    // The end of a commit: once nothing is awake, a failed turning on no longer applies, and its
    // text leaves the status line unless something else has replaced it there.
    void holdsCommitted();
    // The controller said closed lid ended without being asked.
    void ended(const std::string& text);
    // At start: the service starts; a closed lid lost with the previous run is read once, so that
    // `status` shows it as it is rather than nothing.
    void start();
    // The message of an older helper's removal that needs attention, if any.
    std::optional<std::string> migrationAttention() const;
    // After start-up: the older helper's removal, then a permission check; when the package
    // hand-off said the older helper had been approved, tells once how closed lid is set up now.
    void checkAfterLaunch(bool helperWasApproved);

  private:
    using PermissionDone = std::function<void(ClosedLidPermissionManaging::Result)>;

    // The enable flow, one request at a time:
    //   idle → askingAboutBattery (a person asks on battery with no answer on record; the
    //   answer starts the request over) → enabling (the controller's enable or renewal is out)
    //   → committing (its success is saved) → idle.
    // Each answer carries the token of the operation it belongs to and is checked against it
    // once. A turn-off of the hold voids an enable: the machine is idle again at once, and the
    // voided operation's answer still reaches its caller, as cancelled.
    struct Request {
        UUID operation;
        UUID hold;
        ClosedLidPolicy policy;
        bool automated = false;
    };
    struct Idle {};
    struct AskingAboutBattery {
        UUID operation;
    };
    struct Enabling {
        Request request;
    };
    struct Committing {
        Request request;
    };
    using EnableState = std::variant<Idle, AskingAboutBattery, Enabling, Committing>;

    // --- The enable flow ---
    std::optional<ClosedLidFailure> refusal(const ClosedLidChange& change) const;
    void turnOff(UUID hold, const Done& done);
    void askAboutBattery(const ClosedLidChange& change, Done done);
    void batteryAnswered(UUID operation, ClosedLidChange change, const Done& done, bool accepted);
    void enable(const ClosedLidChange& change, Done done);
    void enableAnswered(UUID operation, const Done& done, const std::optional<ClosedLidFailure>& failure);
    // `flagged`: the hold whose flag the request set, which goes again.
    void enableFailed(UUID operation, const Done& done, const ClosedLidFailure& failure,
                      std::optional<UUID> flagged = std::nullopt);
    void failureSettled(UUID operation, const Done& done, const ClosedLidFailure& failure,
                        const std::optional<ClosedLidFailure>& synchronizeFailure);
    void settle(UUID operation, const Done& done, const std::optional<ClosedLidFailure>& failure);
    // The request in flight (enabling or committing), if it is `operation`'s; any when none.
    const Request* request(std::optional<UUID> operation = std::nullopt) const;
    void endRequest(UUID operation);
    // The state directory's record of the hold an enable runs for, so that the next start can
    // tell that hold lost closed lid when this run ends before the enable does.
    void recordEnabling(UUID hold);
    void forgetEnabling();
    bool needsBatteryAnswer() const;
    bool questionOpen() const;
    std::optional<ClosedLidFailure> acceptBatteryWarning();
    void armingAnswered(UUID operation, const Done& done, bool accepted);
    bool validPendingRequest() const;

    // --- A control request's follow-up ---
    using ReplyDone = std::function<void(ControlResponse)>;
    void holdEnableAnswered(UUID hold, ControlResponse reply, bool synchronizes, const ReplyDone& done,
                            const std::optional<ClosedLidFailure>& failure);
    void synchronizeForReply(ControlResponse reply, bool synchronizes, const ReplyDone& done);

    // --- Synchronizing, the reset and sleep now ---
    void afterReset(const Done& done, const std::optional<ClosedLidFailure>& failure);
    void bringInLine(const Done& done);
    void turnedOff(const std::optional<std::string>& unsaved, const Done& done,
                   std::optional<ClosedLidFailure> failure);
    void startReset();
    void resetEnded(const std::optional<ClosedLidFailure>& failure);
    void sleepAfterReset(const std::optional<ClosedLidFailure>& failure);
    void sleepAnswered(const std::optional<ClosedLidFailure>& failure);
    void report(const std::string& text);
    // Hands the controller's answer to the caller while the feature lives.
    void relay(const Done& done, const std::optional<ClosedLidFailure>& failure);

    // --- The permission and the older helper ---
    void announce();
    void permissionRefreshed();
    void followUsablePermission();
    void controllerRefreshed(const std::optional<ClosedLidFailure>& failure);
    // After a permission change or a restore of normal sleep, which may have let the service
    // turn sleep back on or ended a failure it kept: the controller's state is asked for once
    // where it may be stale (not while it works or holds a lease, whose own requests keep it
    // current), then `then` runs.
    void refreshAfterChange(std::function<void()> then);
    std::string reviewWarning() const;

    void setupChecked(const Done& done);
    void permissionChanged(const PermissionDone& done, ClosedLidPermissionManaging::Result result);
    void removeAfterClosedLidOff(const PermissionDone& done, const std::optional<ClosedLidFailure>& failure);
    void sleepRestored(const std::function<void()>& done, ClosedLidPermissionManaging::Result result);
    void migrated(bool helperWasApproved);
    void checkedAfterLaunch(bool helperWasApproved);
    void noteLostAtLaunch(const EngineSnapshot& saved);
    void noteHelperApprovalNoLongerApplies();

    ModelCore& m_core;
    ClosedLidTriggers& m_triggers;
    std::unique_ptr<ClosedLidControlling> m_controller;
    std::unique_ptr<HelperMigrating> m_helperMigration;
    std::unique_ptr<ClosedLidPermissionManaging> m_permission;
    FeedbackControlling& m_feedback;
    UserAsking& m_asking;

    EnableState m_enable = Idle{};
    // The battery question asked for a trigger rule's arming, while it is open; a second
    // question or an enable meanwhile is refused.
    std::optional<UUID> m_armingQuestion;
    // The running closed-lid reset, with whoever waits for its end; none while no reset runs.
    std::optional<std::vector<Done>> m_reset;
    // The last closed lid lost: why, and the holds it was on for.
    struct Loss {
        std::string text;
        std::set<UUID> holds;
    };
    std::optional<Loss> m_loss;
    // The failed start-up restore that a confirmed normal-sleep reading has ended since.
    std::optional<ClosedLidSessionGuard::Recovery> m_restoreFailureOver;
    // The text of the last failed turning off of closed lid, until closed lid reads off.
    std::optional<std::string> m_turnOffFailure;
    // The text of the last failed turning on of closed lid, until nothing is awake.
    std::optional<std::string> m_turnOnFailure;
    bool m_menuAvailable = true;
};

} // namespace oculant

#pragma once

#include "OculantControl/Package/PackageIntent.h"
#include "OculantControl/Socket/SocketEndpoint.h"
#include "OculantCore/ClosedLid/ClosedLidPolicy.h"
#include "OculantCore/Holds/WakeEngine.h"
#include "OculantCore/Triggers/TriggerEvaluator.h"
#include "OculantCore/Triggers/TriggerInputs.h"
#include "OculantCore/Triggers/TriggerRule.h"
#include "OculantPlatform/Foundation/Executor.h"
#include "OculantPlatform/Foundation/Log.h"
#include "OculantModel/AppSettings.h"
#include "OculantModel/Automation/ScriptStartOptions.h"
#include "OculantServices/ClosedLid/ClosedLidPermissionManaging.h"
#include "OculantServices/Glyphs/CustomGlyphVariant.h"
#include "OculantServices/Glyphs/GlyphImage.h"
#include "OculantModel/MenuGlyphChoice.h"
#include "OculantServices/Shortcuts/AwakeShortcut.h"
#include "OculantServices/Updates/UpdateActivity.h"

#include <cstdint>
#include <exception>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <stop_token>
#include <string>
#include <thread>

namespace oculant {

class AppUpdating;
class BuiltInGlyphImages;
class CustomGlyphStoring;
class AssertionControlling;
class Clock;
class ClosedLidControlling;
class DownloadMonitor;
class DriveAliveControlling;
class FeedbackControlling;
class HelperMigrating;
class HistoryStore;
class LoginItemService;
class SessionHistory;
class StateStore;
class BluetoothAccess;
class TriggerMonitor;
class TriggerSources;
class WiFiAccess;
struct DownloadTarget;
struct DownloadTargetRecord;
struct SecurityScopedBookmarks;
struct SettingsProfile;
enum class ControlAction;
enum class ControlOrigin;
struct AppServices;
struct ControlRequest;
struct ControlResponse;

// The system events the application shell hands to the model.
enum class SystemTransition { sleep, userSwitch, userReturn };

// The model's observed fields. Observers hear about a field only when its value changed,
// except `engine` and `history`, which report every write.
enum class ModelField {
    engine,
    preferences,
    history,
    historyIssue,
    triggerRules,
    triggerStatuses,
    armedClosedLidTriggers,
    armingClosedLidTrigger,
    shortcutRecording,
    message,
    now,
    customGlyphIssue,
    settingsRecoveryIssue,
    // Not a field: the general change notice. The commit, the tick and every operation that ends
    // without a commit give it, and so do the closed-lid controller, drive alive (its statuses)
    // and the updater when their state changes; the shell then refreshes what shows the model
    // as a whole (the menu bar, the Dock presence, the shortcuts).
    change,
};

// The application's one model object. It owns the engine, the settings and the stores, commits
// every change of holds (holds file, history, power assertions, tick timer, change notice) and
// answers every control request. Everything runs on the executor's thread; no Qt in here.
// Observers hear of changes through `observe`; the shell's views listen through one Qt adapter.
class AppModel : public std::enable_shared_from_this<AppModel> {
public:
    // Every load failure becomes a state of the model; only an incomplete record of services
    // is refused (std::invalid_argument).
    static std::shared_ptr<AppModel> create(AppServices services);
    ~AppModel();

    AppModel(const AppModel&) = delete;
    AppModel& operator=(const AppModel&) = delete;

    // One-time start, after the shell has wired its callbacks.
    void begin();
    // Called every second while holds exist, and by the shell on wake and clock changes.
    void tick();
    // Called when the power source or Low Power Mode changes, and on wake.
    void refreshPower();

    // --- Hold operations (every one ends in a commit) ---
    // Ids are taken by value: callers pass ids out of engine().holds(), which the operation's
    // tick replaces before the id is read.
    void start(std::optional<double> duration, bool batteryOverride);
    void startDefault();
    void automaticStart(const std::string& label);
    void stop(UUID id);
    void stopAll();
    void extend(UUID id, double seconds);
    void setDisplayAwake(UUID id, bool enabled);
    void toggle();
    void toggleDisplaySleep();
    void handleSystemTransition(SystemTransition transition);
    void resumeAutomation();

    // --- Download watch ---
    // Makes the watch of a download hold from the target, the quiet seconds and the callback
    // that ends the hold.
    using DownloadMonitorMaker = std::function<std::shared_ptr<DownloadMonitor>(
        const DownloadTarget&, double quietSeconds, std::function<void(std::optional<std::string>)> finished)>;
    // Starts an indefinite hold "Download: <name>" that ends when the download is over, and
    // returns its id. Throws InputError (refused, not saved, not watchable), WakeError (the
    // engine refused) or the watch's own failure; a hold that cannot be watched is ended again.
    UUID startDownload(const DownloadTarget& target, double quietSeconds, const DownloadMonitorMaker& makeMonitor);
    // The same for a record, with the platform's scanner and file events; a record's bookmark is
    // resolved through `bookmarks` and its access kept while the watch lives.
    UUID startDownload(const DownloadTargetRecord& record, double quietSeconds,
                       const SecurityScopedBookmarks& bookmarks);
    // The watches by hold id.
    const std::map<UUID, std::shared_ptr<DownloadMonitor>>& downloads() const { return m_downloads; }

    // --- Settings file ---
    // Stores one value in settings.json; refused in settings recovery unless `recovering`.
    // Throws SettingsError, FileError or JSONEncodingError; the settings in force are unchanged.
    void writeSettings(const AppSettings& settings, bool recovering);
    // Leaves settings recovery: keeps a copy of the unreadable file under recovery/, writes the
    // defaults and makes them the settings in force. Returns the copy's path. Throws
    // SettingsError or FileError; what was done before a failure stays.
    std::filesystem::path resetUnreadableSettings();

    // --- Settings changes ---
    // The settings setter: applies `settings`; a failure becomes the message "Couldn't save
    // settings: " + its description. Gives the change notice either way.
    void setSettings(const AppSettings& settings);
    // The one path of every settings change: validates, writes settings.json, makes the value
    // the one in force (an equal value notifies no observer) and applies what the changed keys
    // require. Throws SettingsError (validation, recovery), FileError or JSONEncodingError; the
    // old value stays in force on failure.
    void applySettings(const AppSettings& settings);
    // Parses the preset durations typed in the settings window ("15, 30, 60") and stores them;
    // false, with a message, when the text is refused or the save fails.
    bool applyPresets(const std::string& text);
    // Applies an imported preferences profile through the change path, then gives the change
    // notice. Throws the gate's refusal (InputError: the message, else "Oculant is
    // unavailable."), the profile's validation (InputError) or the change path's error.
    void applySettingsProfile(const SettingsProfile& profile);
    // Clears the message only when it is the preset list's validation text.
    void clearPresetsError();
    static std::string presetsText(const std::vector<int>& presets);
    // Sets, or with nothing clears, one action's shortcut. Throws the validation text
    // (SettingsError), the write's error, or the registration's failure text (SettingsError);
    // after a refused registration the file holds the previous shortcuts again.
    void assignShortcut(std::optional<AwakeShortcut> shortcut, ShortcutAction action);
    void setShortcutRecording(bool recording);
    bool messageIsPresetSaveError() const { return m_messageIsPresetSaveError; }
    // Set by the shell: registers a complete set of global shortcuts; nothing when every one was
    // registered, else the failure's text (the shell then keeps its previous registrations).
    std::function<std::optional<std::string>(const ShortcutMap&)> onShortcutAssignment;

    // --- Trigger rules ---
    // Brings the trigger monitor in line with the rules and settings, observes once, reconciles
    // and schedules the next wake-up. The monitor's change callback runs it.
    void refreshTriggers();
    // One evaluation of every rule against `inputs`.
    void reconcileTriggers(const TriggerInputs& inputs);
    // Adds a rule or replaces the one with its id. Throws TriggerConfigurationError or the
    // store's error.
    void saveTrigger(const TriggerRule& rule);
    // Stores a complete list and makes it the model's. Throws the store's error.
    void writeTriggers(const std::vector<TriggerRule>& rules);
    // Clears a rule's pause and lets it act afresh; failures become the message.
    void resumeTrigger(UUID id);
    // Deletes a rule; failures become the message.
    void removeTrigger(UUID id);
    const TriggerInputs& lastTriggerInputs() const { return m_lastTriggerInputs; }
    // Present only while an enabled rule can act.
    const TriggerMonitor* triggerMonitor() const { return m_triggerMonitor.get(); }
    // What the rule editor's pickers read on demand: the monitor's sources, and the
    // application's one Wi-Fi and Bluetooth access models.
    TriggerSources& triggerSources() const { return *m_triggerSources; }
    std::shared_ptr<WiFiAccess> wifiAccess() const;
    std::shared_ptr<BluetoothAccess> bluetoothAccess() const;
    // The wall clock's reading now (not the last tick's).
    Date currentDate() const;
    // The general change notice (`ModelField::change`), for views that changed the model's
    // state through the message.
    void announceChange() { notify(ModelField::change); }

    // --- Closed lid ---
    // Every closed-lid operation answers on the executor's thread with nothing on success or
    // the error: HelperClientError, WakeError, InputError, SettingsError or CancellationError.
    using ClosedLidDone = std::function<void(std::exception_ptr error)>;
    // The safety limits an enable sends, from the settings.
    ClosedLidPolicy closedLidPolicy() const;
    // Turns closed lid on or off for one hold; the hold's flag is set only once the controller
    // confirmed, the request is still current and valid, and the holds were saved.
    // `allowPrompt`: the battery warning may be shown now. `requireAutomation`: asked for by
    // automation, so refused while automation is paused.
    void setClosedLid(UUID id, bool enabled, bool allowPrompt, bool requireAutomation, ClosedLidDone done);
    // Brings the controller in line with the holds: waits for the running reset, then turns
    // closed lid off unless a hold asks for it or sleep already reads normal.
    void synchronizeClosedLid(ClosedLidDone done);
    // Ends every hold with the reason `sleep`, turns closed lid off and asks the system to sleep;
    // failures become the message.
    void sleepNow();

    // --- Closed-lid permission ---
    // Re-reads the permission state (not while a change runs); tells observers afterwards.
    void refreshClosedLidPermission();
    // Sets the permission up or repairs it through the administrator prompt; the permission
    // model's failure text becomes the message (none after a success).
    void setUpClosedLidPermission(std::function<void(ClosedLidPermissionManaging::Result)> done);
    // Turns closed lid off for every hold, waits for that, then removes the permission; when
    // closing down fails the rule stays.
    void removeClosedLidPermission(std::function<void(ClosedLidPermissionManaging::Result)> done);
    // Turns normal sleep back on through the administrator prompt; reports through the message.
    void restoreNormalSleep(std::function<void()> done = {});
    // Forgets the older helper's removal record (the Closed Lid page's "Dismiss").
    void dismissHelperMigration();

    // --- Closed lid for trigger holds (the trigger settings' closed-lid controls) ---
    // Arms one rule's closed-lid mode for this run: checks the rule, the permission, the battery
    // warning and the closed-lid service, then lets the trigger pass turn closed lid on for the
    // rule's hold; answers once that pass is over. Throws (through `done`) InputError, WakeError,
    // HelperClientError, SettingsError or CancellationError; a failure leaves the rule unarmed.
    void armClosedLidTrigger(UUID id, ClosedLidDone done);
    // Drops the rule's arming and turns closed lid off for its hold.
    void disarmClosedLidTrigger(UUID id, ClosedLidDone done);

    // --- Control requests ---
    // Answers one request; `completion` runs on the executor's thread, possibly later.
    void control(const ControlRequest& request, ControlOrigin origin,
                 std::function<void(ControlResponse)> completion);

    // --- Automation entry points (links, scripting, Shortcuts and hot keys) ---
    // Every completion runs on the executor's thread, possibly later.
    // One "oculant://" link: the link switches, the parser, then the request through `control`
    // with origin `url`. The outcome is left in the message; `done` runs once it is decided.
    void openURL(const std::string& url, std::function<void()> done = {});
    // The scripted start, which replaces every earlier scripted hold. `done` gets the new hold's
    // id, or the failure: InputError, WakeError, the save's error or a closed-lid error.
    using ScriptStartDone = std::function<void(std::optional<UUID> id, std::exception_ptr error)>;
    void startScript(const ScriptStartOptions& options, ScriptStartDone done);
    // The hold a scripted closed-lid command acts on: the only active scripted hold, else the
    // only active hold. Throws InputError.
    UUID scriptClosedLidTarget() const;
    // Closed lid on or off for one hold on behalf of automation (no battery-warning prompt).
    // `done` gets nothing or the failure: WakeError, InputError or a closed-lid error.
    void setAutomationClosedLid(UUID id, bool enabled, ClosedLidDone done);
    // The automation switch of trigger rules. Throws InputError or the settings change's error.
    void setTriggersEnabled(bool enabled);
    // Display sleep prevented or allowed for every hold, or for the next ones when there is
    // none. Throws InputError or the settings change's error.
    void setScriptDisplayAwake(bool awake);
    // What a pressed global shortcut does. `openMenu` is the status item's: the model does
    // nothing for it.
    void performShortcut(ShortcutAction action);

    // --- History ---
    void clearHistory();
    // The export document; throws HistoryError while history is unavailable.
    std::string exportHistory();

    // --- Quitting ---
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
    // The application bundle this process runs from (the folder of its program outside one).
    static std::filesystem::path mainBundlePath();
    // The one-time stop of everything the model runs.
    void shutdown();
    UpdateActivity updateActivity() const;

    // --- Updates ---
    // The user's "Check for Updates…" and the "Check automatically" switch; the updater's
    // state is read through `updater()`.
    void checkForUpdates();
    void setAutomaticUpdateChecks(bool enabled);

    // --- Status presentation ---
    // "Sleeping normally", "Awake indefinitely" or "Awake for 1h 30m more", as of `now()`.
    std::string statusText() const;
    // The short time-left text ("45s", "2m", "1h 30m").
    static std::string remaining(Date until, Date now);
    // The first that is set: the message, the engine's attention text, the settings-recovery
    // note, the custom-glyph problem.
    std::optional<std::string> attention() const;
    // Changes whenever the menu-bar glyph selection does, so cached images can be rebuilt.
    std::string glyphSelectionID() const;
    // Which picture the status item shows for `frame`. With an imported glyph in use,
    // `loadCustom` tries to load that glyph's image and says whether it could; what went wrong
    // is left in customGlyphIssue (and cleared once nothing does).
    MenuGlyphChoice menuGlyph(const std::string& frame,
                              const std::function<bool(const CustomGlyph&)>& loadCustom);
    // The status item's picture for `frame`: the imported icon in use (loaded anew from the glyph
    // store), or the built-in glyph's frame. Nothing only when the built-in picture is missing.
    std::optional<GlyphImage> menuGlyphImage(const std::string& frame);
    // The power-assertion types the adapter currently holds.
    std::set<std::string> nativeAssertionTypes() const;

    // --- Imported menu-bar icons (the settings window's) ---
    // Reads the chosen file on a worker thread (the bounded read), then here: the new-work gate,
    // for `idle` an active icon that loads, the store's checks and conversion, the settings
    // change (a refused change deletes the new file again), and the deletion of the icon the
    // slot held before unless a slot still refers to it. `completion` runs on the executor's
    // thread with nothing on success or the failure: InputError, FileError, SettingsError, or
    // CancellationError when `cancellation` was requested before the icon was stored.
    void importCustomGlyph(std::filesystem::path path, CustomGlyphVariant variant, std::stop_token cancellation,
                           std::function<void(std::exception_ptr)> completion);
    // Clears the idle slot; throws the settings change's failure, or after it the deletion's.
    void removeCustomIdleGlyph();
    // Clears both slots and turns imported icons off; throws as removeCustomIdleGlyph.
    void removeCustomGlyph();

    // --- Cue sounds and notifications (the settings window's) ---
    // Reads the chosen file on a worker thread (the bounded read), then here: the new-work gate,
    // the sound store's checks and save, and setFeedbackSound for the cue (a refused change
    // deletes the new file again). `completion` runs on the executor's thread with nothing on
    // success or the failure: InputError, FileError, SettingsError, or CancellationError when
    // `cancellation` was requested before the sound was stored.
    void importFeedbackSound(std::filesystem::path path, FeedbackCue cue, std::stop_token cancellation,
                             std::function<void(std::exception_ptr)> completion);
    // Makes `sound` the cue's choice, then deletes the imported sound it replaces once no cue
    // refers to it (a failure of that only sets the message). Throws the gate's refusal
    // (InputError) or the settings change's failure.
    void setFeedbackSound(const FeedbackSound& sound, FeedbackCue cue);
    // Asks for notification permission and, when granted, turns notifications on; `completion`
    // gets whether they are on now.
    void enableFeedbackNotifications(std::function<void(bool enabled)> completion);
    const FeedbackControlling& feedback() const { return *m_feedback; }
    // The settings page's permission refresh, test notice and sound previews.
    FeedbackControlling& feedback() { return *m_feedback; }

    // --- Observed state ---
    const WakeEngine& engine() const { return *m_engine; }
    const AppSettings& settings() const { return m_preferences; }
    const SessionHistory& history() const { return *m_history; }
    const std::optional<std::string>& historyIssue() const { return m_historyIssue; }
    bool historyAvailable() const { return m_historyAvailable; }
    const std::vector<TriggerRule>& triggerRules() const { return m_triggerRules; }
    const std::map<UUID, std::string>& triggerStatuses() const { return m_triggerStatuses; }
    const std::set<UUID>& armedClosedLidTriggers() const { return m_armedClosedLidTriggers; }
    const std::optional<UUID>& armingClosedLidTrigger() const { return m_armingClosedLidTrigger; }
    bool shortcutRecording() const { return m_shortcutRecording; }
    const std::optional<std::string>& message() const { return m_message; }
    void setMessage(std::optional<std::string> message);
    Date now() const { return m_now; }
    const std::optional<std::string>& customGlyphIssue() const { return m_customGlyphIssue; }
    const std::optional<std::string>& settingsRecoveryIssue() const { return m_settingsRecoveryIssue; }
    bool hasBegun() const { return m_hasBegun; }
    bool stopped() const { return m_stopped; }
    bool preparingToQuit() const { return m_preparingToQuit; }
    // The tick timer exists exactly while holds exist and the model is not stopped.
    bool hasTickTimer() const { return m_timer.has_value(); }

    // The one way to hear of changes: every notice names its field (or `ModelField::change`).
    // Observers are called on the executor's thread and may remove themselves while told.
    using ObserverID = std::uint64_t;
    ObserverID observe(std::function<void(ModelField)> observer);
    void removeObserver(ObserverID id);
    std::size_t observerCount() const { return m_observers.size(); }

    // --- Questions to the user the shell answers; called on the executor's thread only ---
    std::function<void(std::optional<double> duration)> onBatteryOverrideNeeded;
    // Asks whether closed lid may work on battery ("Keep working with the lid closed on
    // battery?"); answers through `answer`, true only for "Enable Closed-Lid", without blocking.
    std::function<void(std::function<void(bool accepted)> answer)> onClosedLidBatteryWarning;

    // --- Services, to read their state; they change only through the model's operations ---
    const ClosedLidControlling& closedLid() const { return *m_closedLid; }
    // Why closed lid stopped without being asked to, while a hold it was on for still runs
    // without it (its lease was lost, or the application was restarted after it ended
    // abnormally); `status` says it. None once closed lid is on again.
    std::optional<std::string> closedLidLoss() const;
    const HelperMigrating& helperMigration() const { return *m_helperMigration; }
    const DriveAliveControlling& driveAlive() const { return *m_driveAlive; }
    const ClosedLidPermissionManaging& closedLidPermission() const { return *m_closedLidPermission; }
    const AppUpdating& updater() const { return *m_updater; }
    const SocketEndpoint& endpoint() const { return m_endpoint; }
    const std::filesystem::path& stateDirectory() const { return m_endpoint.stateDirectory; }
    // This application's process id, as its power assertions are listed under.
    int processID() const { return m_processID; }

    // Seconds between assertion re-synchronisations and history checkpoints while holds stay
    // unchanged. Measured on the continuous clock: it never goes back, so setting the wall clock
    // back cannot stop them, and it runs through sleep like the assertions' own timeouts, so the
    // first tick after a wake renews assertions that lapsed while the machine slept.
    static constexpr double refreshInterval = 20;

private:
    explicit AppModel(AppServices& services);
    void wireCallbacks();

    // The commit every change of holds ends in.
    bool commit(bool resetClosedLid, bool saveState);
    // The commit of a change a caller asked for, made to the engine since `before`. When the holds
    // cannot be saved, a change that only ends holds (or pauses automation) stands, and any other
    // is undone: the engine is `before` again, so that nothing the caller is told failed keeps
    // the machine awake or is saved later. True when the change stands and the assertions are
    // synchronized, whether the save succeeded or not.
    bool commitChange(WakeEngine before);
    struct CommitResult {
        bool saved = true;
        bool undone = false;
        bool synchronized = true;
    };
    CommitResult commitSteps(bool resetClosedLid, bool saveState, std::optional<WakeEngine> before);
    bool synchronizeAssertions();
    void updateTimer();

    // Hold-operation frame and gate.
    std::optional<WakeError> mutate(const std::function<void(WakeEngine&)>& body);
    bool allowNewWork(bool allowSettingsRecovery);
    std::optional<double> defaultDuration() const;

    // History recording.
    void recordHistory();
    std::vector<HoldHistoryEvent> syntheticStartEvents() const;

    // Quitting: closed lid confirmed off before the application may exit.
    void confirmClosedLidOff(std::function<void(std::optional<std::string> error)> done);
    // The engine the next launch builds from the current holds.
    WakeEngine relaunchEngine() const;
    // Package preparation, after the closed-lid steps.
    struct PackagePreparation;
    void removeForUninstall(std::shared_ptr<PackagePreparation> preparation);
    void removeLoginItemAndLink(const PackagePreparation& preparation);
    void finishPackagePreparation(const PackagePreparation& preparation);
    void failPackagePreparation(const std::string& reason, const PackagePreparation& preparation);

    // Control branches.
    ControlResponse refusal(const std::string& message, const std::string& code) const;
    void holdBranch(const ControlRequest& request, ControlOrigin origin,
                    std::function<void(ControlResponse)> completion);
    void controlLidPermission(ControlAction action, std::optional<std::string> deprecationNote,
                              std::function<void(ControlResponse)> completion);
    void controlPackage(const ControlRequest& request, std::function<void(ControlResponse)> completion);
    // Once, after the helper's removal and a permission check, when the package hand-off said the
    // older helper had been approved: tells how closed lid is set up now.
    void noteHelperApprovalNoLongerApplies();
    // Re-reads the permission; fails with InputError unless closed lid can use it.
    void requireClosedLidSetup(ClosedLidDone done);

    // Download watches: the hooks of the commit, the tick and shutdown.
    void forgetEndedDownloads();
    void refreshDownloads();
    void stopDownloads();
    void downloadFinished(UUID id, std::optional<std::string> message);

    // Closed lid and triggers: the hooks the commit calls.
    void queueClosedLidReset();
    // After a turn-off's commit: synchronizes, then fails when that commit did not save.
    void synchronizeAfterTurnOff(bool saved, ClosedLidDone done);
    void ensureClosedLidOff(ClosedLidDone done);
    // Answers nothing when closed lid may start on the present power source (asking the user
    // first when `allowPrompt` and no answer is on record), else the refusal.
    void confirmClosedLidBatteryWarning(bool allowPrompt, ClosedLidDone done);
    // On battery with the warning not yet accepted.
    bool needsClosedLidBatteryAnswer() const;
    bool validPendingLidRequest() const;
    void closedLidEnded(const std::string& text);
    // At launch: saved holds that asked for closed lid run on without it.
    void noteClosedLidLostAtLaunch(const EngineSnapshot& saved);
    std::optional<UUID> triggerRuleID(UUID holdID) const;
    // Drops the arming of every rule, or of `ids`, and voids an arming in flight for them; the
    // arming itself ends (and clears `armingClosedLidTrigger`) when it sees the new revision.
    void resetTriggerLidArming();
    void resetTriggerLidArming(const std::set<UUID>& ids);
    void updateTriggerLidStatuses();
    // The trigger pass: turns closed lid on, one hold at a time, for armed rules' holds.
    struct TriggerLidPass;
    void queueTriggerClosedLid();
    std::vector<UUID> triggerLidCandidates() const;
    bool triggerLidPassMayRun() const;
    void continueTriggerLidPass(const std::shared_ptr<TriggerLidPass>& pass, const std::vector<UUID>& candidates,
                                std::size_t index);
    void endTriggerLidPass(const std::shared_ptr<TriggerLidPass>& pass);
    void stopTriggerMonitor();
    std::optional<Date> nextTriggerWakeUp(const std::vector<TriggerRule>& enabledRules) const;

    // Settings.
    void installDriveAliveGrantHook();

    // Automation: the engine read afresh.
    void refreshPowerForAutomation();

    // Imported icons.
    void storeCustomGlyph(std::string_view bytes, const std::string& name, CustomGlyphVariant variant);
    void removeUnusedCustomGlyphs(const std::vector<std::optional<CustomGlyph>>& candidates);

    // Imports: `read` runs on a worker thread of its own (joined once it has handed its bytes
    // over, or when the model goes); back on the executor's thread, while the model lives,
    // `store` gets the bytes and `completion` nothing, or `completion` gets the read's or the
    // store's failure, or CancellationError when `cancellation` was requested before storing.
    void readImportedFile(std::filesystem::path path, std::string (*read)(const std::filesystem::path&),
                          std::stop_token cancellation, std::function<void(AppModel&, std::string_view bytes)> store,
                          std::function<void(std::exception_ptr)> completion);
    void finishImportReader(std::uint64_t worker);

    // Cue sounds.
    void storeFeedbackSound(std::string_view bytes, const std::string& name, FeedbackCue cue);

    // Observation.
    void notify(ModelField field);
    void queueUpdaterRefresh();
    template <typename T> void assign(T& field, T value, ModelField name) {
        if (field == value)
            return;
        field = std::move(value);
        notify(name);
    }
    void engineChanged() { notify(ModelField::engine); }
    void setNow(Date now) { assign(m_now, now, ModelField::now); }

    Executor& m_executor;
    const Clock& m_clock;
    Log m_log{"AppModel"};

    std::optional<WakeEngine> m_engine;
    AppSettings m_preferences;
    std::unique_ptr<SessionHistory> m_history;
    std::optional<std::string> m_historyIssue;
    bool m_historyAvailable = true;
    bool m_historyWasEnabled = true;
    bool m_historyNeedsCompaction = true;
    std::optional<double> m_lastHistoryCheckpoint; // continuous clock; none = never
    std::unique_ptr<HistoryStore> m_historyStore;
    std::vector<TriggerRule> m_triggerRules;
    std::map<UUID, std::string> m_triggerStatuses;
    std::set<UUID> m_armedClosedLidTriggers;
    std::optional<UUID> m_armingClosedLidTrigger;
    UUID m_triggerLidRevision = UUID::random();
    // The running trigger pass; `cancelled` stops it before its next hold, and `waiters` run
    // when it is over.
    struct TriggerLidPass {
        bool cancelled = false;
        std::vector<std::function<void()>> waiters;
    };
    std::shared_ptr<TriggerLidPass> m_triggerLidTask;
    TriggerEvaluator m_triggerEvaluator;
    TriggerInputs m_lastTriggerInputs;
    std::shared_ptr<TriggerMonitor> m_triggerMonitor;
    bool m_hasBegun = false;
    bool m_shortcutRecording = false;
    std::optional<std::string> m_message;
    Date m_now;

    std::unique_ptr<ClosedLidControlling> m_closedLid;
    // The one closed-lid enable in flight.
    struct PendingLidRequest {
        UUID operation;
        UUID id;
        ClosedLidPolicy policy;
        bool automated = false;
    };
    std::optional<PendingLidRequest> m_pendingLidRequest;
    // The running closed-lid reset, with whoever waits for its end; none while no reset runs.
    std::optional<std::vector<ClosedLidDone>> m_lidChange;
    // Set while the battery-warning question is open; a second request meanwhile is refused.
    bool m_batteryWarningOpen = false;
    // The last closed lid lost: why, and the holds it was on for.
    struct ClosedLidLoss {
        std::string text;
        std::set<UUID> holds;
    };
    std::optional<ClosedLidLoss> m_closedLidLoss;
    std::unique_ptr<HelperMigrating> m_helperMigration;
    std::unique_ptr<ClosedLidPermissionManaging> m_closedLidPermission;
    std::unique_ptr<AppUpdating> m_updater;
    std::unique_ptr<LoginItemService> m_loginItems;
    bool m_updaterRefreshQueued = false;
    SocketEndpoint m_endpoint;
    std::unique_ptr<StateStore> m_store;
    std::function<PowerState()> m_readPower;
    std::shared_ptr<AssertionControlling> m_assertions;
    std::unique_ptr<FeedbackControlling> m_feedback;
    std::unique_ptr<DriveAliveControlling> m_driveAlive;
    std::shared_ptr<TriggerSources> m_triggerSources;
    std::map<UUID, std::shared_ptr<DownloadMonitor>> m_downloads;
    std::optional<TimerID> m_timer;
    std::optional<double> m_lastAssertionRefresh; // continuous clock; none = never
    // The holds the last synchronisation succeeded for; none after a failure.
    std::optional<std::vector<Hold>> m_synchronizedHolds;
    bool m_stopped = false;
    bool m_preparingToQuit = false;
    bool m_savedForUpdate = false;
    HoldEndReason m_historyShutdownReason = HoldEndReason::quit;
    std::optional<std::string> m_customGlyphIssue;
    std::optional<std::string> m_settingsRecoveryIssue;
    bool m_messageIsPresetSaveError = false;
    int m_processID = 0;
    std::unique_ptr<BuiltInGlyphImages> m_glyphImages;
    std::unique_ptr<CustomGlyphStoring> m_customGlyphs;
    // The imports' file readers, each joined once it has handed its bytes over (or at the end).
    std::map<std::uint64_t, std::jthread> m_importReaders;
    std::uint64_t m_nextImportReader = 1;

    // Shared, so that a notice holds each observer it tells even when one removes another.
    std::map<ObserverID, std::shared_ptr<const std::function<void(ModelField)>>> m_observers;
    ObserverID m_nextObserver = 1;
};

} // namespace oculant

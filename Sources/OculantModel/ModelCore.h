#pragma once

#include "OculantControl/Socket/SocketEndpoint.h"
#include "OculantCore/Holds/PowerState.h"
#include "OculantCore/Holds/WakeEngine.h"
#include "OculantCore/Time/Calendar.h"
#include "OculantModel/AppSettings.h"
#include "OculantModel/ModelField.h"
#include "OculantPlatform/Foundation/Executor.h"
#include "OculantPlatform/Foundation/Files.h"
#include "OculantPlatform/Foundation/Log.h"
#include "OculantPlatform/Foundation/UserEnvironment.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace oculant {

class AppUpdating;
class AssertionControlling;
class Clock;
class Executor;
class StateStore;

// What a commit does besides saving, recording and synchronizing. The one commit every change
// of holds ends in takes these from the defaults nearly everywhere.
struct CommitOptions {
    // Closed lid is turned off afterwards unless a hold asks for it.
    bool resetClosedLid = true;
    // The holds file is written (not when the caller has just saved these holds itself).
    bool saveHolds = true;
    // The notice count (`ModelCore::noticeCount()`) when the caller's work began. When no notice
    // has been given since by the end of the commit, the work changed nothing anyone sees, and
    // the commit gives no change notice either (a request that only reads). Without it, the
    // commit always gives one.
    std::optional<std::uint64_t> quietSince = std::nullopt;
};

// How a change of holds (`ModelCore::change`) is made.
struct ChangeOptions {
    // A fresh power reading goes to the engine before the edit (it may end holds).
    bool readPower = true;
    // The change stands even when it cannot be saved: it is what the machine or a rule did (a
    // tick, the power, trigger rules), which the next start works out again. Otherwise a change
    // that cannot be saved is undone, unless it only lets go (ends holds, turns closed lid off,
    // pauses automation): that stays in memory, so that the machine may still sleep.
    bool keepUnsaved = false;
    // The status line tells the outcome, as the menu's operations do: none on success, the
    // engine's refusal otherwise (a failed save or synchronisation then says that instead).
    bool reportsToMessage = false;
    // Nothing is committed, and the engine's observers hear nothing, when the edit leaves the
    // holds as they were (a rule's look that started and ended nothing).
    bool onlyWhenHoldsChange = false;
    CommitOptions commit = {};
};

// What became of a change of holds.
struct ChangeOutcome {
    // The engine refused the edit (its WakeError); the power reading still went in.
    std::optional<WakeError> refusal;
    // The save failed and the edit was undone.
    bool undone = false;
    // The holds file was written (or had no need to be).
    bool saved = true;
    // The power assertions hold the holds in memory.
    bool synchronized = true;
    // Why the caller is told the change failed, in the status line's words: the change could
    // not be saved (undone, or letting go until Oculant quits), or the assertions could not
    // follow it. None when the change stands, saved and synchronized.
    std::optional<std::string> failure;
    // The save's own error, when a save failed.
    std::optional<std::string> saveError;

    bool ok() const { return !failure; }
};

// What the features do when the core has changed holds or settings, in the order the core
// calls them. The façade answers, handing each step to the feature it belongs to.
class ChangeFollowing {
  public:
    virtual ~ChangeFollowing() = default;

    // A change's edit is done, before anything is saved: what it means for the holds themselves
    // (a power guard that ended a hold takes closed lid from the trigger rules' holds).
    virtual void holdsEdited(WakeEngine& engine) = 0;
    // A commit, before history: what no longer applies to the new holds ends (closed-lid
    // arming, watches of ended downloads, the trigger monitor while automation is paused).
    virtual void holdsChanging() = 0;
    // The engine's hold events go to history and feedback.
    virtual void recordHistory() = 0;
    // The assertions were synchronized (`held`: they hold the current holds, and there are any).
    virtual void assertionsSynchronized(bool held) = 0;
    // The commit asked for closed lid to be brought in line with the holds.
    virtual void closedLidResetAsked() = 0;
    // The end of a commit; `stands`: the holds were saved and the assertions synchronized.
    virtual void holdsCommitted(bool stands) = 0;
    // New settings are in force; `previous` were.
    virtual void settingsApplied(const AppSettings& previous) = 0;
};

// The state and the steps nearly every feature of the model shares: the engine, the settings
// in force, the message, the clock and executor, the commit every change of holds ends in, and
// the change notices. Everything runs on the executor's thread.
class ModelCore {
  public:
    // What the application was launched with.
    struct Launch {
        AppSettings settings;
        std::optional<std::string> settingsRecoveryIssue;
        EngineSnapshot snapshot{{}, true};
        std::optional<std::string> message;
        // Why the holds file was not read, when it was there and could not be (or, in settings
        // recovery, was not) read: "Couldn't read saved holds at start: <why>".
        std::optional<std::string> unreadHolds;
        // Where that file was set aside; none while it stays in place, unread.
        std::optional<std::filesystem::path> unreadableHoldsCopy;
        // Why it could not be set aside yet.
        std::optional<std::string> unreadHoldsNotKept;
        // It was left unread for the settings recovery, not found unreadable.
        bool unreadHoldsSkipped = false;
        // Trigger files that could not be read and were set aside: the reason and where each
        // is kept, as the start-up message says it.
        std::optional<std::string> keptTriggerFiles;
        // Saved labels longer than a new one may be, cut where they were read, in words.
        std::optional<std::string> cutLabels;
        // The stamp of the settings.json the launch read; none when it read none.
        std::optional<FileStamp> settingsStamp;
    };

    // `retryInterval`: seconds between tries to save holds that could not be saved
    // (`saveRetryInterval` but where tests of the running application shorten it).
    ModelCore(Executor& executor, const Clock& clock, SocketEndpoint endpoint, UserEnvironment user,
              std::function<PowerState()> readPower, std::unique_ptr<StateStore> store,
              std::shared_ptr<AssertionControlling> assertions, std::unique_ptr<AppUpdating> updater,
              const Launch& launch, ChangeFollowing& following, double retryInterval);
    ~ModelCore();

    ModelCore(const ModelCore&) = delete;
    ModelCore& operator=(const ModelCore&) = delete;

    // Seconds between assertion re-synchronisations and history checkpoints while holds stay
    // unchanged. Measured on the continuous clock: it never goes back, so setting the wall clock
    // back cannot stop them, and it runs through sleep like the assertions' own timeouts, so the
    // first tick after a wake renews assertions that lapsed while the machine slept.
    static constexpr double refreshInterval = 20;

    // --- Services every feature reaches ---
    Executor& executor() const { return m_executor; }
    const Clock& clock() const { return m_clock; }
    Log& log() { return m_log; }
    const SocketEndpoint& endpoint() const { return m_endpoint; }
    // The user's folders, time zone and locale, as the application's entry read them.
    const UserEnvironment& user() const { return m_user; }
    // The user's calendar (Calendar::of the user's environment): the zone and locale of clock
    // times, schedules and dates.
    Calendar calendar() const { return Calendar::of(m_user); }
    const std::filesystem::path& stateDirectory() const { return m_endpoint.stateDirectory; }
    PowerState readPower() const { return m_readPower(); }
    const std::function<PowerState()>& powerReader() const { return m_readPower; }
    AssertionControlling& assertions() const { return *m_assertions; }
    AppUpdating& updater() const { return *m_updater; }

    // --- Shared state ---
    // The engine changes only through `change` (and the settings, the history and the end).
    const WakeEngine& engine() const { return *m_engine; }
    // The hold events the engine has queued since the last call, for history and feedback.
    std::vector<HoldHistoryEvent> takeHistoryEvents() { return m_engine->takeHistoryEvents(); }
    const AppSettings& settings() const { return m_preferences; }
    const std::optional<std::string>& message() const { return m_message; }
    void setMessage(std::optional<std::string> message);
    // What was last set aside in the state folder for a file of Oculant's, in words; `status`
    // says it for the rest of the run.
    const std::optional<std::string>& stateFolderNote() const { return m_stateFolderNote; }
    void setStateFolderNote(std::string note) { m_stateFolderNote = std::move(note); }
    // Saved labels that were cut where they were read (holds, history), in words; `status`
    // says it for the rest of the run.
    const std::optional<std::string>& cutLabelsNote() const { return m_cutLabelsNote; }
    void addCutLabelsNote(const std::string& note) {
        m_cutLabelsNote = m_cutLabelsNote ? *m_cutLabelsNote + " " + note : note;
    }
    // Where the settings.json files that changed outside Oculant went when a settings change
    // would have replaced them, in words; `status` says it for the rest of the run.
    const std::optional<std::string>& keptSettingsFiles() const { return m_keptSettingsFiles; }
    // Makes `message` the message as the report of a settings change that failed: it gives way
    // once a later write of settings.json succeeds.
    void reportSettingsSaveFailure(std::string message);
    // Set while the message is the preset list's failed save.
    bool messageIsPresetSaveError() const { return m_messageIsPresetSaveError; }
    void markPresetSaveError() { m_messageIsPresetSaveError = true; }
    // Makes `notice` the message: what the user's own action achieved ("Preferences exported.").
    // It needs nothing of the user, and it lasts only until something happens after it: the
    // holds, the engine's note or the settings change, or another message takes its place.
    void setNotice(std::string notice);
    // Set while the message is a notice.
    bool messageIsNotice() const { return m_messageIsNotice; }
    // Something happened after a passing message (a notice, or the refusal of a hold operation
    // the user asked for): the message no longer shows it.
    void endNotice();
    // Makes `reason` the message: why an "oculant:" link was not carried out. Logged, since no
    // status item may be there to show it; `oculant status` says it too while it is the message.
    void setLinkRefusal(std::string reason);
    // Set while the message is a link's refusal.
    bool messageIsLinkRefusal() const { return m_messageIsLinkRefusal; }
    Date now() const { return m_now; }
    // The clock as of the latest tick or commit. It moves whenever it is read, so it gives no
    // notice of its own: views read it with the change notices of the tick and the commit.
    void setNow(Date now) { m_now = now; }
    const std::optional<std::string>& settingsRecoveryIssue() const { return m_settingsRecoveryIssue; }
    void endSettingsRecovery() {
        assign(m_settingsRecoveryIssue, std::optional<std::string>(), ModelField::settingsRecoveryIssue);
    }
    bool hasBegun() const { return m_hasBegun; }
    void markBegun() { m_hasBegun = true; }
    // What became of a holds file the launch did not read, as long as the automation pause that
    // came of it lasts (forgotten once automation runs again): why it was not read, and where it
    // was set aside, or why it could not be yet (nothing is saved over it until it is).
    struct UnreadHolds {
        std::string reason;
        std::optional<std::filesystem::path> kept;
        std::optional<std::string> notKept;
        bool skipped = false; // left unread in settings recovery
    };
    const std::optional<UnreadHolds>& unreadHolds() const { return m_unreadHolds; }
    // The trigger files the launch set aside, with the reason, until the rules are next saved.
    const std::optional<std::string>& keptTriggerFiles() const { return m_keptTriggerFiles; }
    void forgetKeptTriggerFiles() { m_keptTriggerFiles.reset(); }
    bool stopped() const { return m_stopped; }
    void markStopped() { m_stopped = true; }
    bool preparingToQuit() const { return m_preparingToQuit; }
    void setPreparingToQuit(bool preparing) { m_preparingToQuit = preparing; }
    // Stopped, quitting, or the updater keeps new work out.
    bool closing() const;

    // --- Settings ---
    // Stores one value in settings.json; refused in settings recovery unless `recovering`.
    // Throws SettingsError, FileError or JSONEncodingError; the settings in force are unchanged.
    // A write the file refuses stands as the settings fault until a later write succeeds, which
    // also takes the message of that failure away.
    void writeSettings(const AppSettings& settings, bool recovering);
    // What is wrong with the settings in force while it lasts, shown whenever no newer message
    // is: the last failed write of settings.json ("Couldn't save settings: …") until a write
    // succeeds, else a stored shortcut set that fails validation ("Saved shortcuts were
    // disabled: …") until it is corrected. Nothing otherwise.
    std::optional<std::string> settingsFault() const;
    static constexpr std::string_view settingsSaveFailedPrefix = "Couldn't save settings: ";
    // The one path of every settings change: refuses a feedback or drive-alive section with a
    // fault the one in force has not (SettingsFaults::added), writes settings.json, makes the value the one in
    // force (an equal value notifies no observer) and applies what the changed keys require.
    // Throws SettingsError (validation, recovery), FileError or JSONEncodingError; the old value
    // stays in force on failure.
    void applySettings(const AppSettings& settings);
    // Makes `settings` the ones in force, with their battery floor, without writing or applying
    // them (leaving settings recovery).
    void replaceSettings(const AppSettings& settings);

    // --- The gate of new work ---
    // False, with the message set and the change notice given, while the model stops, quits or
    // installs an update, and in settings recovery unless `allowSettingsRecovery`.
    bool allowNewWork(bool allowSettingsRecovery);

    // --- Changes of holds ---
    // The one way the holds change: a transaction on the engine. In this order: a power reading
    // goes in (`readPower`), the edit runs, the features see the edited holds, the engine's
    // observers hear of it when its revision moved and a field differs, and the commit's steps run
    // (save, history, assertions, closed-lid reset, the features' steps, a change notice). When the
    // holds cannot be saved, a change that adds, lengthens or resumes anything is undone and fails,
    // so that nothing the caller is told failed keeps the machine awake or comes back at the next
    // start; one that only lets go stays in memory and fails with words that say so, and the save
    // is tried again every `saveRetryInterval` until it lands. A save that fails for a change that
    // altered nothing saved (`status`) fails nobody's request. An edit's WakeError is the outcome's
    // refusal; the commit still runs.
    using Edit = std::function<void(WakeEngine&)>;
    ChangeOutcome change(const Edit& edit, ChangeOptions options = {});
    // The commit's steps alone, for work that changed no hold (a check before arming, a retry).
    // True when the holds were saved (or not asked to be) and the assertions synchronized.
    bool commit(CommitOptions options = {});
    // Seconds between tries to save holds that could not be saved, unless the model is made
    // with another interval (tests of the running application shorten it).
    static constexpr double saveRetryInterval = 5;
    // Holds in memory that holds.json does not hold yet (a save failed); retried until saved.
    bool unsaved() const { return m_unsaved; }
    // holds.json itself is written only here: by the commit, by `finish`, and by the three
    // operations below.
    // Writes the running holds now, outside a commit (before the settings reset writes anything
    // else). Throws the save's FileError or JSONEncodingError.
    void saveHolds();
    // Writes `relaunch`, the holds the next launch keeps, in place of the running ones, just
    // before an update or a package preparation shuts this run down. Throws the save's error;
    // holds.json is then as it was.
    void saveRelaunchHolds(const EngineSnapshot& relaunch);
    // A preparation that stays open after all: holds.json holds the running holds again. When
    // they cannot be written, the status line says so and the save is tried again every
    // `saveRetryInterval`, as for any unsaved holds.
    void restoreRunningHolds();
    // holds.json, for the shell's watch of it, and that watch's notices (StateStore's
    // noticeChanges and fileChanged).
    std::filesystem::path holdsFile() const;
    void noticeHoldsFileChanges(bool on) const;
    void holdsFileChanged() const;
    // At the end: every hold ends with `reason`, the history records it, holds.json is written
    // unless `save` is false (an update saved what its relaunch keeps), and the assertions go.
    void finish(HoldEndReason reason, bool save);
    // Synchronizes the assertions and records a history checkpoint when the refresh interval has
    // passed since the last synchronisation.
    void refreshIfDue();
    // When refreshIfDue() has work, on the continuous clock: the refresh interval after the last
    // synchronisation that succeeded; minus infinity when none has.
    double nextRefresh() const;

    // --- Change notices ---
    using ObserverID = std::uint64_t;
    ObserverID observe(std::function<void(ModelField)> observer);
    void removeObserver(ObserverID id);
    std::size_t observerCount() const { return m_observers.size(); }
    void notify(ModelField field);
    // How many notices have been given so far.
    std::uint64_t noticeCount() const { return m_noticeCount; }
    void announceChange() { notify(ModelField::change); }
    void engineChanged() { notify(ModelField::engine); }
    template <typename T> void assign(T& field, T value, ModelField name) {
        if (field == value)
            return;
        field = std::move(value);
        notify(name);
    }

    // --- Lifetime ---
    // Whatever owns the model; a feature's callbacks hold it weakly through `weakRef`.
    void setOwner(std::weak_ptr<void> owner) { m_owner = std::move(owner); }
    // A weak reference to `part` that keeps the whole model alive while locked, and expires with
    // it.
    template <typename Part> std::weak_ptr<Part> weakRef(Part* part) const {
        if (auto owner = m_owner.lock())
            return std::shared_ptr<Part>(owner, part);
        return {};
    }

  private:
    // A power reading and the time it was applied at.
    struct PowerReading {
        PowerState power;
        Date at;
    };
    struct CommitResult {
        bool saved = true;
        bool undone = false;
        bool synchronized = true;
        std::optional<std::string> saveError;
    };
    // The commit's steps; `entered` is the engine as the change found it, and `power` the
    // reading it applied, when the commit ends a change.
    CommitResult commitSteps(CommitOptions options, const WakeEngine* entered, bool mayUndo,
                             const std::optional<PowerReading>& power);
    // Every write of holds.json: a file that was never read is set aside first (and named for
    // the status), and while it cannot be, nothing is written. Throws the save's error.
    void storeSnapshot(const EngineSnapshot& snapshot);
    // A settings.json that changed outside Oculant was set aside to `kept` before a save: logged
    // and named for the status.
    void keptChangedSettings(const std::filesystem::path& kept);
    // The engine takes the battery floor of the settings in force.
    void takeBatteryFloor();
    void saveFailed(const std::string& description, const WakeEngine* entered, bool mayUndo,
                    const std::optional<PowerReading>& power, CommitResult& result);
    void saveSucceeded();
    void retrySave();
    bool synchronizeAssertions();
    void queueUpdaterRefresh();

    Executor& m_executor;
    const Clock& m_clock;
    Log m_log{"AppModel"};
    SocketEndpoint m_endpoint;
    UserEnvironment m_user;
    std::function<PowerState()> m_readPower;
    std::unique_ptr<StateStore> m_store;
    std::shared_ptr<AssertionControlling> m_assertions;
    std::unique_ptr<AppUpdating> m_updater;
    ChangeFollowing& m_following;
    std::weak_ptr<void> m_owner;

    std::optional<WakeEngine> m_engine;
    AppSettings m_preferences;
    std::optional<std::string> m_message;
    std::optional<std::string> m_stateFolderNote;
    std::optional<std::string> m_cutLabelsNote;
    // The last write of settings.json that failed, as its message says it.
    std::optional<std::string> m_settingsSaveFault;
    // The settings.json this run last read or wrote; none while there was none of its own.
    std::optional<FileStamp> m_settingsStamp;
    // The settings files kept before a save: how many, and the latest.
    std::size_t m_keptSettingsCount = 0;
    std::optional<std::string> m_keptSettingsFiles;
    bool m_messageIsPresetSaveError = false;
    bool m_messageIsSaveFailure = false;
    bool m_messageIsNotice = false;
    // Set while the message is a hold operation's refusal ("That hold has ended or doesn't
    // exist."): it asks for the user, and passes like a notice.
    bool m_messageIsRefusal = false;
    bool m_messageIsLinkRefusal = false;
    Date m_now;
    std::optional<std::string> m_settingsRecoveryIssue;
    std::optional<UnreadHolds> m_unreadHolds;
    std::optional<std::string> m_keptTriggerFiles;
    bool m_hasBegun = false;
    bool m_stopped = false;
    bool m_preparingToQuit = false;
    bool m_updaterRefreshQueued = false;
    std::uint64_t m_noticeCount = 0;

    std::optional<double> m_lastAssertionRefresh; // continuous clock; none = never
    // The holds the last synchronisation succeeded for; none after a failure.
    std::optional<std::vector<Hold>> m_synchronizedHolds;
    // What holds.json holds as far as this run knows; none before the first save.
    std::optional<EngineSnapshot> m_saved;
    // Holds in memory that holds.json does not hold, the next try to save them, and the status
    // line that told of them.
    bool m_unsaved = false;
    std::optional<TimerID> m_saveRetry;
    double m_saveRetryInterval;
    std::optional<std::string> m_unsavedText;

    // Shared, so that a notice holds each observer it tells even when one removes another.
    std::map<ObserverID, std::shared_ptr<const std::function<void(ModelField)>>> m_observers;
    ObserverID m_nextObserver = 1;
};

} // namespace oculant

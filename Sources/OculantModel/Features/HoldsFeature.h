#pragma once

#include "OculantPlatform/Foundation/Date.h"
#include "OculantPlatform/Foundation/Executor.h"
#include "OculantPlatform/Foundation/UUID.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

namespace oculant {

class DownloadMonitor;
class DriveAliveControlling;
class FeedbackControlling;
class ModelCore;
class TriggersFeature;
class WakeEngine;
class WakeError;
struct DownloadTarget;
struct DownloadTargetRecord;
struct SecurityScopedBookmarks;
class UserAsking;

// The system events the application shell hands to the model.
enum class SystemTransition { sleep, userSwitch, userReturn };

// Holds started, stopped and changed by hand, the tick while holds exist, download holds and
// their watches, and drive alive, which runs while holds are kept. Every operation ends in the
// core's commit. Reaches the triggers only to restart their evaluation when automation comes
// back.
//
// The tick runs when something is due, not every second: one timer waits for the earliest of a
// hold's expiry, the next reminder, a download watch's quiet deadline, the assertions' refresh
// with its history checkpoint, and the next change of a text on screen that follows the clock
// (see watchClock); moments less than a second after that one share its wake-up. Every commit
// and every tick sets it again.
class HoldsFeature {
  public:
    HoldsFeature(ModelCore& core, TriggersFeature& triggers, FeedbackControlling& feedback,
                 DriveAliveControlling& driveAlive, UserAsking& asking);
    ~HoldsFeature();

    HoldsFeature(const HoldsFeature&) = delete;
    HoldsFeature& operator=(const HoldsFeature&) = delete;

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
    // The settings' default duration; none for indefinite.
    std::optional<double> defaultDuration() const;

    // Called by the tick timer, and by the shell on wake and clock changes.
    void tick();
    // Called when the power source or Low Power Mode changes, and on wake.
    void refreshPower();
    // The tick timer exists exactly while holds exist and the model is not stopped.
    bool hasTickTimer() const { return m_timer.has_value(); }
    // Brings the model's `now` up to date for something about to read it outside the tick (a
    // menu about to open): the tick runs now while its timer exists.
    void catchUp();

    // --- What is on screen and follows the clock ---
    // A view that shows texts following the model's `now` (a countdown) tells when they read
    // differently: `nextChange(after)` answers, for the holds as they are, the first moment after
    // `after` at which they read otherwise than at `after` (never later; none while only a change
    // of the model can change them). It is asked after every tick and commit, and the tick runs
    // at that moment. Watching starts with a tick, so that the view reads a current clock.
    using ClockWatchID = std::uint64_t;
    using NextChange = std::function<std::optional<Date>(Date after)>;
    ClockWatchID watchClock(NextChange nextChange);
    void unwatchClock(ClockWatchID id);

    // Seconds the tick's timer waits for a moment on the monotonic clocks (a scan under way,
    // a refused refresh) that is already past when the timer is set: the old rhythm of one
    // look a second.
    static constexpr double retryInterval = 1;
    // How long past a wall-clock moment the tick runs: dates lie some 10^8 seconds from their
    // origin, where a double's step is a tenth of a microsecond, and the clock read when the
    // timer fires must be past the moment whatever the rounding.
    static constexpr double wallClockMargin = 0.001;
    // How late the tick may run after the earliest moment due, so that moments close together
    // share one wake-up (a hundred holds started within a second or two change their minutes at
    // a hundred moments): no later than the one-second tick could be, and under a second, so
    // that a text changing every second never skips one.
    static constexpr double coalescing = 0.9;

    // --- Download watch ---
    // Makes the watch of a download hold from the target, the quiet seconds and the callback
    // that ends the hold.
    using DownloadMonitorMaker = std::function<std::shared_ptr<DownloadMonitor>(
        const DownloadTarget&, double quietSeconds,
        std::function<void(std::optional<std::string>)> finished)>;
    // Starts an indefinite hold "Download: <name>" that ends when the download is over, and
    // returns its id. Throws InputError (refused, not saved, not watchable), WakeError (the
    // engine refused) or the watch's own failure; a hold that cannot be watched is ended again.
    UUID startDownload(const DownloadTarget& target, double quietSeconds,
                       const DownloadMonitorMaker& makeMonitor);
    // The same for a record, with the platform's scanner and file events; a record's bookmark is
    // resolved through `bookmarks` and its access kept while the watch lives.
    UUID startDownload(const DownloadTargetRecord& record, double quietSeconds,
                       const SecurityScopedBookmarks& bookmarks);
    // The watches by hold id.
    const std::map<UUID, std::shared_ptr<DownloadMonitor>>& downloads() const { return m_downloads; }

    // --- The commit's and shutdown's steps ---
    // Drops the watches of holds that ended.
    void forgetEndedDownloads();
    // Drive alive follows the holds: it runs while assertions hold some.
    void configureDriveAlive(bool held);
    // Sets the tick timer for the next moment something is due while holds exist; stops it
    // without holds.
    void updateTimer();
    // At the end: the timer stops first, then, after the services the shutdown stops, drive
    // alive and the watches.
    void stopTimer();
    void stopWatches();

  private:
    // Runs `body` on the engine, then the commit of a caller's change; the failure becomes the
    // message. Returns the engine's refusal.
    std::optional<WakeError> mutate(const std::function<void(WakeEngine&)>& body);
    void refreshDownloads();
    void downloadFinished(UUID id, std::optional<std::string> message);
    // Seconds from now to the earliest moment the tick has work.
    double secondsUntilDue() const;

    ModelCore& m_core;
    TriggersFeature& m_triggers;
    FeedbackControlling& m_feedback;
    DriveAliveControlling& m_driveAlive;
    UserAsking& m_asking;
    std::map<UUID, std::shared_ptr<DownloadMonitor>> m_downloads;
    std::optional<TimerID> m_timer;
    std::map<ClockWatchID, NextChange> m_clockWatches;
    ClockWatchID m_nextClockWatch = 1;
};

} // namespace oculant

// The closed-lid session guard: makes turning sleep off survive a crash of its owner.
#pragma once

#include "OculantCore/ClosedLid/Session/ClosedLidMarkerStore.h"
#include "OculantCore/ClosedLid/Power/ClosedLidPowerControlling.h"
#include "OculantCore/ClosedLid/Session/ClosedLidSessionMarker.h"
#include "OculantCore/ClosedLid/Service/ClosedLidStopReason.h"
#include "OculantCore/ClosedLid/Session/ClosedLidWatchdogLaunch.h"
#include "OculantPlatform/Foundation/Date.h"

#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace oculant {

// Makes turning system sleep off survive a crash of the process that did it. It is itself a power
// controller wrapping another one, so the closed-lid service uses it like the driver:
// - turning sleep off first writes the session marker and a first heartbeat and starts the
//   crash-recovery watchdog process, and only then sends the power command;
// - `beat()` rewrites the heartbeat at most once per heartbeat interval while the session lasts;
// - the session is the guard's own, not its marker's: when a `beat()` finds the marker gone,
//   damaged or another's, or the watchdog gone, while sleep may still be off, it writes the
//   marker again (the state directory too) under a new generation and starts a new watchdog for
//   it, and says closed lid has to end when it cannot;
// - while a command that turns sleep off runs, the marker says so (and names the command's
//   process once it has started), so that a watchdog that finds this process gone waits for the
//   command before it calls the session over;
// - turning sleep back on removes the marker and the heartbeat once the readback confirms it;
// - a session whose first power command fails ends as well only once sleep reads on again
//   (turned back on by the guard when the command changed it): while sleep may be off because
//   of it, its marker and its watchdog stay;
// - before power changes, until it has settled, it looks for a marker an earlier run left while
//   sleep was off, and turns sleep back on when that run's process is gone (crash recovery); a
//   marker that no longer reads beside a heartbeat of this program's is such a marker too.
//
// Every power change takes the session's file lock first and holds it across the power command,
// so the watchdog never reverts while this process changes the power state or the marker. The
// guard's own mutex only guards its fields: it is never held across the file-lock wait or a power
// command, so `beat()`, `readback()` and `recovery()` answer while a change runs.
class ClosedLidSessionGuard final : public ClosedLidPowerControlling {
  public:
    // The outcome of crash recovery. Two `failed` values are equal when their texts are.
    struct Recovery {
        enum class Kind {
            notChecked,           // no recovery has finished yet
            clean,                // no earlier session's marker (or foreign sleep-off found on again)
            reverted,             // sleep an earlier run left off is on again
            foreignSleepDisabled, // sleep is off without any marker: another program's doing
            activeElsewhere,      // the marker's process is still running
            failed,               // the revert failed; `text` says why
        };
        Kind kind = Kind::notChecked;
        std::string text; // `failed` only

        static Recovery failed(std::string text) { return {Kind::failed, std::move(text)}; }
        friend bool operator==(const Recovery&, const Recovery&) = default;
    };

    using StartMicros = std::function<std::optional<std::int64_t>(std::int32_t pid)>;
    using Now = std::function<Date()>;
    // Starts the watchdog process, or throws.
    using LaunchWatchdog = std::function<void(const ClosedLidWatchdogLaunch&)>;
    // Whether the last watchdog started still runs (or has a successor).
    using WatchdogRunning = std::function<bool()>;

    static constexpr double defaultHeartbeatInterval = 10.0;
    // The interval of a guard that has a script beat.
    static constexpr double scriptHeartbeatInterval = 20.0;

    ClosedLidSessionGuard(std::shared_ptr<ClosedLidPowerControlling> power, ClosedLidMarkerStore store,
                          std::int32_t pid, StartMicros startMicros, Now now, LaunchWatchdog launchWatchdog,
                          double heartbeatInterval = defaultHeartbeatInterval,
                          std::function<void()> scriptBeat = {}, WatchdogRunning watchdogRunning = {},
                          double lockTimeout = ClosedLidFileLock::defaultTimeout);

    Recovery recovery() const;

    // While a session is on: when its marker reads as its own and its watchdog runs (always, when
    // the guard has no `WatchdogRunning`), writes a heartbeat if the last one is at least the
    // interval old (or the clock went back). Otherwise, unless one of this guard's enables is
    // under way, takes the file lock and, while sleep reads off in either value, writes the marker
    // again under a new generation with a heartbeat and starts a watchdog for it; sleep that reads
    // on was turned back on by the watchdog (or by hand), which turning it off again finds.
    // Answers why closed lid has to end when the marker cannot be written (diskFull for lack of
    // space) or no watchdog started (watchdogUnavailable); nothing otherwise, also when the lock
    // stayed held (the next beat looks again).
    std::optional<ClosedLidStopReason> beat();

    // Recovery first (throwing its stored error while it fails), then turns sleep off under a
    // session or back on; turning it on sends no command when sleep reads on already, and leaves
    // sleep that another program turned off alone (foreignSleepDisabled). Throws
    // ClosedLidSessionError, ClosedLidPowerError, FileError, the launcher's error,
    // CancellationError.
    ClosedLidReadback setSleepDisabled(bool disabled, std::stop_token stop = {}) override;
    // The power controller's, nothing else.
    ClosedLidReadback readback() override;
    void sleep(std::stop_token stop = {}) override;

    // The command that turns sleep off has started as process `pid`: while this guard waits for
    // it, the session's marker names that process. Called on the thread that runs the command;
    // takes no file lock (the waiting change holds it).
    void commandStarted(std::int32_t pid);

    // Sleep was turned back on outside the guard: when the readback confirms it, removes any
    // marker (whoever's), ends the session and settles recovery as reverted. False, changing
    // nothing, while sleep still reads off.
    bool acknowledgeManualRestore();

  private:
    using Lock = std::unique_ptr<ClosedLidFileLock>;

    // Answers the write's error number, 0 when written. m_mutex held.
    int writeBeat(const ClosedLidSessionMarker& marker, Date at);
    // Why closed lid ends when a session file cannot be written with the error `error`.
    static ClosedLidStopReason unwritable(int error);
    // The marker reads as `session`'s and its watchdog runs. m_mutex held.
    bool guarded(const ClosedLidSessionMarker& session) const;
    // The session `generation` lost its marker or its watchdog: both again, as `beat()` says.
    std::optional<ClosedLidStopReason> guardAgain(const UUID& generation);
    ClosedLidReadback enable(const std::stop_token& stop);
    // After the first power command of the session `generation` failed (file lock held): ends
    // the session once sleep reads on, turning it back on first when needed; keeps it otherwise.
    void rollBack(const UUID& generation, const std::stop_token& stop);
    ClosedLidReadback disable(const std::stop_token& stop);
    // The power controller's setSleepDisabled, noting that a command has worked.
    ClosedLidReadback command(bool disabled, const std::stop_token& stop);
    // The setting, read without the file lock, when no session of this guard's could hold sleep
    // off (none, none being started, and no command of an ended one that may still land), the
    // session is not another live process's and no first command is owed; nothing otherwise.
    std::optional<ClosedLidReadback> readbackWithoutSession();
    // A session is on and no command of it may still land.
    bool hasSettledSession() const;
    void recoverIfNeeded(const std::stop_token& stop);
    // Throws ClosedLidSessionError: lockTimeout while held elsewhere, stateFolderUnusable or
    // diskFull when the state folder or the lock file cannot be had; CancellationError.
    Lock takeLock(const std::stop_token& stop) const;
    // As takeLock, but no lock (null) where no lock file can be had: turning sleep back on never
    // waits on a file that cannot be repaired. Still throws lockTimeout and CancellationError.
    Lock takeLockToTurnSleepOn(const std::stop_token& stop) const;
    void endSession(); // m_mutex held: clears the marker of this session and the heartbeat
    // Writes `marker` as the session's (file lock held); throws FileError.
    void rewrite(const ClosedLidSessionMarker& marker); // m_mutex held
    // The command that turns sleep off has ended: the marker no longer says it may run.
    void commandEnded();

    const std::shared_ptr<ClosedLidPowerControlling> m_power;
    const ClosedLidMarkerStore m_store;
    const StartMicros m_startMicros;
    const std::int32_t m_pid;
    const Now m_now;
    const LaunchWatchdog m_launchWatchdog;
    const double m_heartbeatInterval;
    const std::function<void()> m_scriptBeat;
    const WatchdogRunning m_watchdogRunning;
    // Seconds a power change waits for the session's file lock held elsewhere before it fails
    // as busy (lockTimeout).
    const double m_lockTimeout;

    mutable std::mutex m_mutex; // guards the fields below; never held across a wait
    std::optional<ClosedLidSessionMarker> m_session;
    // The generation the session's first marker had: every watchdog of the session is started
    // under it, whatever generation the marker has since (ClosedLidWatchdogLaunch::session).
    UUID m_sessionID;
    bool m_awaitingEnable = false; // enable() waits for its power command
    bool m_settled = false;
    std::uint64_t m_beatCount = 0;
    std::optional<Date> m_lastBeat;
    std::optional<std::string> m_lastLine; // the last heartbeat text written
    bool m_beatsFailForSpace = false; // the last heartbeat write failed for lack of disk space
    bool m_enableMayLand = false;     // a cancelled enable's command may still turn sleep off
    int m_enablesUnderWay = 0;        // enable() calls that have not returned
    bool m_commandWorked = false;     // a power command has succeeded
    std::exception_ptr m_recoveryError;
    Recovery m_recovery;
};

} // namespace oculant

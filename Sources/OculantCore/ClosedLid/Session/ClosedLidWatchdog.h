// The crash-recovery watchdog's loop: turns sleep back on when the owner is gone or stalled.
#pragma once

#include "OculantCore/ClosedLid/Power/ClosedLidPowerControlling.h"
#include "OculantCore/ClosedLid/Session/ClosedLidSessionMarker.h"
#include "OculantPlatform/Foundation/UUID.h"

#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>

namespace oculant {

// Tells whether the heartbeat stalled: unchanged (a missing file that stays missing too) for
// `timeout` seconds on `now`. Any change of the text restarts the count. Not thread-safe: the
// watchdog touches it from its poll handler only.
class HeartbeatStallTracker {
  public:
    // No timeout turns stall detection off.
    HeartbeatStallTracker(std::optional<double> timeout, std::function<double()> now);

    bool isStalled(const std::optional<std::string>& heartbeat);

  private:
    std::optional<double> m_timeout;
    std::optional<std::string> m_lastValue;
    std::function<double()> m_now;
    double m_changedAt;
};

// The crash-recovery watchdog's loop: watches the session's owner for its exit, its heartbeat for
// a stall and the marker for its end, and on the first exit or stall turns sleep back on under
// the session lock and removes the marker, retrying with a growing pause. The session is known
// from the watchdog's start: a marker that is gone or damaged does not end it (the owner writes
// it again, or its exit or stall still reverts); only another session's marker does, or a marker
// and a beat of this session both gone for more than `markerGraceTicks` polls in a row (the
// owner ends a session by removing both). While the marker says
// that a command of the owner that turns sleep off may still be running, the session is not
// over: once sleep is on, the loop waits for that command to end, turns sleep on again, and only
// then removes the marker. Every dependency is a function, so the same loop runs against any
// marker source, clock, lock and power controller. Durations are seconds.
struct ClosedLidWatchdog {
    enum class Outcome {
        reverted,     // sleep is back on and the marker removed
        revertFailed, // the revert was abandoned (the wait was cancelled)
        markerGone,   // nothing to do: the marker was missing, replaced or removed
    };

    using Cancel = std::function<void()>;
    // Releases the session lock.
    using Release = std::function<void()>;

    static constexpr double initialRevertBackoff = 5;
    static constexpr double maxRevertBackoff = 300;
    static constexpr double heartbeatTimeoutDefault = 120;
    // Polls that may find neither the marker nor a beat of the session before the watch ends.
    static constexpr int markerGraceTicks = 3;

    UUID generation;
    double pollInterval = 10;
    std::function<std::optional<ClosedLidSessionMarker>()> readMarker;
    // Watches the owner's exit; the handler may run on any thread, at most once.
    std::function<Cancel(std::function<void()> handler)> onExit;
    std::shared_ptr<ClosedLidPowerControlling> power;
    // Removes the marker of this generation.
    std::function<void()> clearMarker;
    // Takes the session lock; absent while it is held elsewhere. Where no lock file can be had
    // (its folder is gone, or what stands at its path cannot be replaced), a release that does
    // nothing: turning sleep back on never waits on a file that cannot be repaired.
    std::function<std::optional<Release>()> acquireLock;
    // Waits between revert attempts; throws CancellationError only when `stop` is requested.
    std::function<void(double seconds, std::stop_token stop)> sleep = sleepContinuous;
    // Waits, up to a bound of its own, for the end of the owner's command that may still turn
    // sleep off; true once it has ended (or cannot be running), false while it still runs.
    // Throws CancellationError as soon as `stop` is requested. Absent: no wait.
    std::function<bool(const ClosedLidSessionMarker::Enabling& command, std::stop_token stop)> waitForCommand;
    std::function<std::optional<std::string>()> readHeartbeat;
    std::optional<double> heartbeatTimeout = heartbeatTimeoutDefault;
    std::function<double()> monotonic = suspendingNow;
    // Runs a handler every interval until the returned function is called.
    std::function<Cancel(double interval, std::function<void()> handler)> ticker;

    // Waits for the first event and acts on it. A requested `stop` ends the watch with
    // markerGone, or a revert pause with revertFailed.
    Outcome run(std::stop_token stop = {}) const;

    // 5 s for attempt 0 (or less), doubling per attempt, never above 300 s.
    static double revertBackoff(int attempt);
    // Seconds since the first call in this process on the clock that stops while the machine
    // sleeps (CLOCK_MONOTONIC), so time asleep is never a stall.
    static double suspendingNow();
    // Sleeps on the clock that runs through system sleep (CLOCK_BOOTTIME); throws
    // CancellationError as soon as `stop` is requested.
    static void sleepContinuous(double seconds, std::stop_token stop);

  private:
    bool usable(const std::optional<ClosedLidSessionMarker>& marker) const;
    // Another session's marker: this one is over.
    bool replaced(const std::optional<ClosedLidSessionMarker>& marker) const;
    // The heartbeat text is a beat of this session.
    bool ownBeat(const std::optional<std::string>& heartbeat) const;
    Outcome revert(const std::stop_token& stop) const;
};

} // namespace oculant

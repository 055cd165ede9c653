#pragma once

#include "OculantCore/ClosedLid/ClosedLidSessionGuard.h"
#include "OculantCore/ClosedLid/ClosedLidSessionMarker.h"
#include "OculantCore/ClosedLid/ClosedLidWatchdogLaunch.h"
#include "OculantPlatform/Foundation/DescriptorWatcher.h"
#include "OculantPlatform/Foundation/FileDescriptor.h"
#include "OculantPlatform/Simulation/SimulatedMac.h"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>

namespace oculant {

// Why the crash-recovery watchdog could not be started; `detail` is the user-facing text.
class WatchdogSpawnError : public std::runtime_error {
public:
    explicit WatchdogSpawnError(const std::string& detail) : std::runtime_error(detail) {}
    std::string detail() const { return what(); }
};

// Starts the crash-recovery watchdog: the bundle's command-line tool in its
// "closed-lid-watchdog" mode, detached from the application (its own session, every signal at
// its default action and none blocked, /dev/null on descriptors 0 to 2 and no other descriptor,
// so it never keeps app.lock, the control socket or the session lock), with an empty environment,
// or in a simulated Mac (`root`) exactly OCULANT_SIM_ROOT so that it finds the stand-in commands. At most
// one watchdog started by this process runs: a new one ends the previous one, which is signalled
// through its pidfd and so never mistaken for an unrelated process that reused its pid. Each
// watchdog is reaped on the shared descriptor-watcher thread once it exits. One that a signal
// ended while its session is still on (killed by a person, a script or the out-of-memory killer)
// is followed by a new one for the same marker, at once the first time and after a growing pause
// when successors keep being killed, so the session never stays unguarded for long. One that
// ended by itself while its session is on, or a successor that cannot be started, means no
// watchdog can run: the launch's `Unguarded` handler is told, and ends the session.
namespace ClosedLidWatchdogSpawner {

// What is known of a watchdog that has ended.
struct Ending {
    bool newest = true;  // no later watchdog was started meanwhile
    bool killed = false; // a signal ended it; otherwise it exited by itself
    int row = 0;         // successors started in a row before it for its session
    double lifetime = 0; // seconds it ran
};

// What follows a watchdog that has ended.
struct Next {
    enum class Kind {
        nothing,   // its session is over, or a newer watchdog guards it
        successor, // start another after `delay` seconds, the `row`th in a row
        giveUp,    // none can run: the session has to end
    };
    Kind kind = Kind::nothing;
    double delay = 0;
    int row = 0;
    friend bool operator==(const Next&, const Next&) = default;
};

// The pause before the `row`th successor in a row: none for the first, then 1 s doubling up to
// `longestSuccessorDelay`.
inline constexpr double longestSuccessorDelay = 30;
double successorDelay(int row);
// A watchdog that lived this long before it was killed starts the row again.
inline constexpr double settledLifetime = 60;

// What follows a watchdog of `launch` that has ended, given its session's `marker` read after the
// end. Its session is on while the marker names the launch's process and generation. A watchdog
// that ends by itself has found the marker gone or replaced (the session ended normally, or it
// reverted and cleared the marker), so one whose session is still on could not do its work.
Next next(const ClosedLidWatchdogLaunch& launch, const std::optional<ClosedLidSessionMarker>& marker,
          const Ending& ending);

// Told, on the descriptor-watcher thread, that no watchdog can run for the session of `launch`;
// it only hands the news on.
using Unguarded = std::function<void(const ClosedLidWatchdogLaunch& launch)>;

// Runs `work` once after `seconds` on the descriptor-watcher thread (at once, on the calling
// thread, for no delay).
using Schedule = std::function<void(double seconds, std::function<void()> work)>;

// The newest watchdog not yet reaped, and every watchdog still waited for.
class Current {
public:
    // Absent: a one-shot timer on the descriptor-watcher thread.
    explicit Current(Schedule schedule = {});
    std::optional<std::int32_t> pid() const;

private:
    friend struct Starter; // the spawner's own
    struct Child {
        FileDescriptor pidfd;
        DescriptorWatch reaper; // destroyed before the pidfd it watches
    };
    Schedule m_schedule;
    mutable std::mutex m_lock;
    std::optional<std::int32_t> m_pid;
    std::map<std::int32_t, Child> m_children;
};

// The process-wide state, made on first use.
Current& shared();

// Returns the watchdog's pid. Throws WatchdogSpawnError.
std::int32_t spawn(const ClosedLidWatchdogLaunch& launch, const std::filesystem::path& executable,
                   const SimulatedRoot& root, Current& current, Unguarded unguarded = {});

// The session guard's launcher: `spawn` with these, the pid dropped; each launch given
// `markerPoll` when there is one (ClosedLidWatchdogLaunch::markerPoll).
ClosedLidSessionGuard::LaunchWatchdog
launcher(std::filesystem::path executable, SimulatedRoot root, Current& current,
         std::optional<std::chrono::milliseconds> markerPoll = std::nullopt, Unguarded unguarded = {});

} // namespace ClosedLidWatchdogSpawner

} // namespace oculant

#pragma once

#include "OculantCore/ClosedLid/Session/ClosedLidSessionGuard.h"
#include "OculantCore/ClosedLid/Session/ClosedLidSessionMarker.h"
#include "OculantCore/ClosedLid/Session/ClosedLidWatchdogLaunch.h"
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
#include <vector>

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
// is followed at once by a new one for the same marker, so sleep that is off never goes
// unguarded, until watchdogs of the session keep being lost: more than `killsTolerated` within
// `killWindow` seconds, counted across every watchdog of the session (its launch's `session`)
// that replaces another, also one that replaces a stopped one (which counts as lost too); a new
// session starts with none lost, whatever became of the watchdogs of the one before. That, one
// that ended by itself while its session is on, or a successor
// that cannot be started means no watchdog can run: the launch's `Unguarded` handler is told,
// and ends the session.
namespace ClosedLidWatchdogSpawner {

// Kills of a session's watchdogs within `killWindow` seconds that are still followed by a
// successor: its own watchdog and three successors killed within a minute end the session.
inline constexpr int killsTolerated = 3;
inline constexpr double killWindow = 60;

// What is known of a watchdog that has ended.
struct Ending {
    bool newest = true;  // no later watchdog was started meanwhile
    bool killed = false; // a signal ended it; otherwise it exited by itself
    int earlierKills = 0; // watchdogs of its session killed within `killWindow` before it ended
};

// What follows a watchdog that has ended.
enum class Next {
    nothing,   // its session is over, or a newer watchdog guards it
    successor, // start another at once
    giveUp,    // none can run: the session has to end
};

// What follows a watchdog of `launch` that has ended, given its session's `marker` read after the
// end. Its session is on while the marker names the launch's process and generation. A watchdog
// that ends by itself has found the marker gone or replaced (the session ended normally, or it
// reverted and cleared the marker), so one whose session is still on could not do its work.
Next next(const ClosedLidWatchdogLaunch& launch, const std::optional<ClosedLidSessionMarker>& marker,
          const Ending& ending);

// Told, on the descriptor-watcher thread, that no watchdog can run for the session of `launch`;
// it only hands the news on.
using Unguarded = std::function<void(const ClosedLidWatchdogLaunch& launch)>;

// Seconds on a clock that only moves forward.
using Now = std::function<double()>;

// The newest watchdog not yet reaped, and every watchdog still waited for.
class Current {
public:
    // Absent: the steady clock.
    explicit Current(Now now = {});
    // The newest watchdog, until it has been reaped without a successor.
    std::optional<std::int32_t> pid() const;
    // The newest watchdog runs and is not stopped (by SIGSTOP or a debugger): a stopped one
    // answers no exit or stall of its owner until it is continued, so it guards nothing.
    bool answering() const;

private:
    friend struct Starter; // the spawner's own
    struct Child {
        FileDescriptor pidfd;
        DescriptorWatch reaper; // destroyed before the pidfd it watches
    };
    Now m_now;
    mutable std::mutex m_lock;
    std::optional<std::int32_t> m_pid;
    // The session the newest watchdog guards (ClosedLidWatchdogLaunch::session).
    UUID m_session;
    // When the newest watchdog's predecessors were lost (killed, or stopped and replaced): a
    // watchdog of the same session that replaces it carries them on.
    std::vector<double> m_losses;
    std::map<std::int32_t, Child> m_children;
};

// The process-wide state, made on first use.
Current& shared();

// Returns the watchdog's pid. One that replaces the newest watchdog of its session still running
// carries its count of losses, one more when that one is stopped; past `killsTolerated` within
// the window none is started. One for another session starts a count of its own. Throws
// WatchdogSpawnError.
std::int32_t spawn(const ClosedLidWatchdogLaunch& launch, const std::filesystem::path& executable,
                   const SimulatedRoot& root, Current& current, Unguarded unguarded = {});

// How the watchdogs' timing differs from their usual one (ClosedLidWatchdogLaunch).
struct Timing {
    std::optional<std::chrono::milliseconds> markerPoll = std::nullopt;
    std::optional<std::chrono::milliseconds> heartbeatTimeout = std::nullopt;
};

// The session guard's launcher: `spawn` with these, the pid dropped; each launch given the
// values `timing` has.
ClosedLidSessionGuard::LaunchWatchdog launcher(std::filesystem::path executable, SimulatedRoot root,
                                               Current& current, Timing timing = {}, Unguarded unguarded = {});

} // namespace ClosedLidWatchdogSpawner

} // namespace oculant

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
// watchdog is reaped on the shared descriptor-watcher thread once it exits; one that ends while
// its session is still on (killed, crashed) is followed at once by a new one for the same
// marker, so the session never goes unguarded.
namespace ClosedLidWatchdogSpawner {

// What is known of a watchdog that has ended.
struct Ending {
    bool newest = true;     // no later watchdog was started meanwhile
    bool successor = false; // it was itself started to follow one that ended
    double lifetime = 0;    // seconds it ran
};

// A successor that ends sooner than this is not followed again: it cannot run at all.
inline constexpr double shortestSuccessorLifetime = 1.0;

// Whether a watchdog that has ended is followed by a new one for the same launch: when it was the
// newest, its session is still on (`marker`, read after the end, names the launch's process and
// generation) and it was not a successor that ended within `shortestSuccessorLifetime`. A
// watchdog that ends by itself has found the marker gone or replaced (the session ended
// normally, or it reverted and cleared the marker), so this is one that something else ended.
bool needsSuccessor(const ClosedLidWatchdogLaunch& launch, const std::optional<ClosedLidSessionMarker>& marker,
                    const Ending& ending);

// The newest watchdog not yet reaped, and every watchdog still waited for.
class Current {
public:
    std::optional<std::int32_t> pid() const;

private:
    friend struct Starter; // the spawner's own
    struct Child {
        FileDescriptor pidfd;
        DescriptorWatch reaper; // destroyed before the pidfd it watches
    };
    mutable std::mutex m_lock;
    std::optional<std::int32_t> m_pid;
    std::map<std::int32_t, Child> m_children;
};

// The process-wide state, made on first use.
Current& shared();

// Returns the watchdog's pid. Throws WatchdogSpawnError.
std::int32_t spawn(const ClosedLidWatchdogLaunch& launch, const std::filesystem::path& executable,
                   const SimulatedRoot& root, Current& current);

// The session guard's launcher: `spawn` with these, the pid dropped; each launch given
// `markerPoll` when there is one (ClosedLidWatchdogLaunch::markerPoll).
ClosedLidSessionGuard::LaunchWatchdog
launcher(std::filesystem::path executable, SimulatedRoot root, Current& current,
         std::optional<std::chrono::milliseconds> markerPoll = std::nullopt);

} // namespace ClosedLidWatchdogSpawner

} // namespace oculant

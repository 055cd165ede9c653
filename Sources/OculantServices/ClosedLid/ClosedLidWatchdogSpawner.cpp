#include "OculantServices/ClosedLid/ClosedLidWatchdogSpawner.h"

#include "OculantCore/ClosedLid/ClosedLidMarkerStore.h"
#include "OculantCore/ClosedLid/ClosedLidWatchdogCommand.h"
#include "OculantPlatform/Processes/Spawn.h"

#include <chrono>
#include <csignal>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <system_error>
#include <unistd.h>

#ifndef P_PIDFD
#define P_PIDFD 3
#endif

namespace oculant::ClosedLidWatchdogSpawner {

std::optional<std::int32_t> Current::pid() const {
    std::lock_guard lock(m_lock);
    return m_pid;
}

Current& shared() {
    static Current* current = new Current(); // lives as long as the process and its reapers
    return *current;
}

bool needsSuccessor(const ClosedLidWatchdogLaunch& launch, const std::optional<ClosedLidSessionMarker>& marker,
                    const Ending& ending) {
    if (!ending.newest || (ending.successor && ending.lifetime < shortestSuccessorLifetime))
        return false;
    return marker && marker->generation == launch.generation && marker->pid == launch.pid &&
           marker->processStartMicros > 0;
}

struct Starter {
    // Holds `current.m_lock` from the check to the registration, so a successor never ends a
    // watchdog that was started after its predecessor ended.
    static std::int32_t start(const ClosedLidWatchdogLaunch& launch, const std::filesystem::path& executable,
                              const SimulatedRoot& root, Current& current, bool successor);
    // On the descriptor-watcher thread, once the watchdog `pid` has exited.
    static void reap(const ClosedLidWatchdogLaunch& launch, const std::filesystem::path& executable,
                     const SimulatedRoot& root, Current& current, std::int32_t pid, int pidfd, bool successor,
                     std::chrono::steady_clock::time_point startedAt);
};

std::int32_t Starter::start(const ClosedLidWatchdogLaunch& launch, const std::filesystem::path& executable,
                            const SimulatedRoot& root, Current& current, bool successor) {
    if (!Spawn::isRunnableFile(executable))
        throw WatchdogSpawnError("The crash-recovery watchdog isn't available in this copy of Oculant.");

    auto request = Spawn::detached(executable, ClosedLidWatchdogCommand::arguments(launch));
    request.environment = std::vector<std::string>();
    if (root)
        request.environment->push_back("OCULANT_SIM_ROOT=" + root->string());

    std::lock_guard lock(current.m_lock);
    if (successor && current.m_pid)
        return 0; // a newer watchdog guards the marker now
    Spawn::Child child;
    try {
        child = Spawn::start(request);
    } catch (const std::system_error& failure) {
        throw WatchdogSpawnError("Couldn't start the crash-recovery watchdog (" +
                                 std::to_string(failure.code().value()) + ").");
    }
    const std::int32_t pid = child.pid;
    const auto startedAt = std::chrono::steady_clock::now();

    if (current.m_pid) {
        // The previous watchdog, through its own pidfd: an exited one is simply not found.
        const auto previous = current.m_children.find(*current.m_pid);
        if (previous != current.m_children.end())
            (void)::syscall(SYS_pidfd_send_signal, previous->second.pidfd.get(), SIGTERM, nullptr, 0);
    }
    current.m_pid = pid;
    if (!child.pidfd.valid())
        return pid; // no pidfd on this kernel: nothing can watch or signal it safely
    Current::Child& entry = current.m_children[pid];
    entry.pidfd = std::move(child.pidfd);
    const int pidfd = entry.pidfd.get();
    entry.reaper =
        watchDescriptor(pidfd, DescriptorReadiness::readable,
                        [launch, executable, root, &current, pid, pidfd, successor, startedAt] {
                            reap(launch, executable, root, current, pid, pidfd, successor, startedAt);
                        });
    return pid;
}

void Starter::reap(const ClosedLidWatchdogLaunch& launch, const std::filesystem::path& executable,
                   const SimulatedRoot& root, Current& current, std::int32_t pid, int pidfd, bool successor,
                   std::chrono::steady_clock::time_point startedAt) {
    Ending ending;
    ending.successor = successor;
    ending.lifetime = std::chrono::duration<double>(std::chrono::steady_clock::now() - startedAt).count();
    Current::Child ended;
    {
        std::lock_guard reaped(current.m_lock);
        // Forgotten before it is reaped, so its pid is never signalled once reusable.
        ending.newest = current.m_pid == pid;
        if (ending.newest)
            current.m_pid.reset();
        const auto found = current.m_children.find(pid);
        if (found == current.m_children.end())
            return;
        ended = std::move(found->second);
        current.m_children.erase(found);
    }
    siginfo_t info{};
    (void)::waitid(static_cast<idtype_t>(P_PIDFD), static_cast<id_t>(pidfd), &info, WEXITED | WNOHANG);
    ended.reaper.cancel();

    if (!needsSuccessor(launch, ClosedLidMarkerStore::atFile(launch.marker).read(), ending))
        return;
    try {
        (void)start(launch, executable, root, current, true);
    } catch (const std::exception&) {
        // None can start now (the bundle was moved away, say): the session goes on unguarded.
    }
}

std::int32_t spawn(const ClosedLidWatchdogLaunch& launch, const std::filesystem::path& executable,
                   const SimulatedRoot& root, Current& current) {
    return Starter::start(launch, executable, root, current, false);
}

ClosedLidSessionGuard::LaunchWatchdog launcher(std::filesystem::path executable, SimulatedRoot root,
                                               Current& current,
                                               std::optional<std::chrono::milliseconds> markerPoll) {
    return [executable = std::move(executable), root = std::move(root), &current,
            markerPoll](const ClosedLidWatchdogLaunch& launch) {
        ClosedLidWatchdogLaunch polled = launch;
        if (markerPoll)
            polled.markerPoll = markerPoll;
        (void)spawn(polled, executable, root, current);
    };
}

} // namespace oculant::ClosedLidWatchdogSpawner

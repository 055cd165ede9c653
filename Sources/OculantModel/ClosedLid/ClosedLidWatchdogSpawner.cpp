/*
 * Starts the crash-recovery watchdog process and tracks the current one in a Current record
 * guarded by its lock. spawn launches the executable with the watchdog arguments and null standard
 * streams. It then sends SIGTERM to the previous watchdog through that child's pidfd and records
 * the new pid. A reaper watching each pidfd forgets the child and collects its exit status once it
 * ends. launcher wraps spawn for the session guard.
 */
#include "OculantModel/ClosedLid/ClosedLidWatchdogSpawner.h"

#include "OculantCore/ClosedLid/ClosedLidWatchdogCommand.h"
#include "OculantPlatform/Processes/Spawn.h"
#include "OculantPlatform/Simulation/SimulatedMac.h"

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

// Allocated once and never freed, so reaper callbacks holding a reference to it can still run at
// any point in the process's life.
Current& shared() {
    static Current* current = new Current(); // lives as long as the process and its reapers
    return *current;
}

// Throws WatchdogSpawnError if the executable is not runnable or the start throws a system_error;
// in the latter case the message carries the error code's value.
std::int32_t spawn(const ClosedLidWatchdogLaunch& launch, const std::filesystem::path& executable,
                   Current& current) {
    if (!Spawn::isRunnableFile(executable))
        throw WatchdogSpawnError("The crash-recovery watchdog isn't available in this copy of Oculant.");

    Spawn::Request request;
    request.program = executable.string();
    // The program path is passed again as the first argument, and the watchdog arguments follow
    // it.
    request.arguments = {request.program};
    for (auto& argument : ClosedLidWatchdogCommand::arguments(launch))
        request.arguments.push_back(std::move(argument));
    // An explicit environment, holding only the simulation root when one is set.
    request.environment = std::vector<std::string>();
    if (const auto root = simulatedMacRoot())
        request.environment->push_back("OCULANT_SIM_ROOT=" + root->string());
    request.input = Spawn::Stream::nullDevice;
    request.output = Spawn::Stream::nullDevice;
    request.error = Spawn::Stream::nullDevice;
    request.closeOtherDescriptors = true;
    request.allSignalsDefault = true;
    request.newSession = true;

    Spawn::Child child;
    try {
        child = Spawn::start(request);
    } catch (const std::system_error& failure) {
        throw WatchdogSpawnError("Couldn't start the crash-recovery watchdog (" +
                                 std::to_string(failure.code().value()) + ").");
    }
    const std::int32_t pid = child.pid;

    // The lock is held from signalling the previous child through recording the new one, so a
    // reaper cannot change m_pid or the children map in between.
    std::lock_guard lock(current.m_lock);
    if (current.m_pid) {
        // The previous watchdog, through its own pidfd: an exited one is simply not found.
        const auto previous = current.m_children.find(*current.m_pid);
        if (previous != current.m_children.end())
            (void)::syscall(SYS_pidfd_send_signal, previous->second.pidfd.get(), SIGTERM, nullptr, 0);
    }
    current.m_pid = pid;
    // Without a pidfd the pid is still recorded as current, but no child entry or reaper is made,
    // so a later spawn finds no entry and signals nothing.
    if (!child.pidfd.valid())
        return pid; // no pidfd on this kernel: nothing can watch or signal it safely
    Current::Child& entry = current.m_children[pid];
    entry.pidfd = std::move(child.pidfd);
    const int pidfd = entry.pidfd.get();
    // The reaper captures the pid and the raw pidfd number, not the entry. The descriptor itself
    // stays owned by the map entry until the reaper moves it out.
    entry.reaper = watchDescriptor(pidfd, DescriptorReadiness::readable, [&current, pid, pidfd] {
        Current::Child ended;
        {
            std::lock_guard reaped(current.m_lock);
            // Forgotten before it is reaped, so its pid is never signalled once reusable.
            if (current.m_pid == pid)
                current.m_pid.reset();
            const auto found = current.m_children.find(pid);
            if (found == current.m_children.end())
                return;
            // The entry is moved out under the lock and waited on outside it. `ended` keeps the
            // pidfd open until waitid has used it.
            ended = std::move(found->second);
            current.m_children.erase(found);
        }
        siginfo_t info{};
        (void)::waitid(static_cast<idtype_t>(P_PIDFD), static_cast<id_t>(pidfd), &info, WEXITED | WNOHANG);
        ended.reaper.cancel();
    });
    return pid;
}

// The closure owns a copy of the executable path and refers to `current`, which must outlive it.
// It drops the pid, and spawn's errors propagate to the caller.
ClosedLidSessionGuard::LaunchWatchdog launcher(std::filesystem::path executable, Current& current) {
    return [executable = std::move(executable), &current](const ClosedLidWatchdogLaunch& launch) {
        (void)spawn(launch, executable, current);
    };
}

} // namespace oculant::ClosedLidWatchdogSpawner

#include "OculantServices/ClosedLid/ClosedLidWatchdogSpawner.h"

#include "OculantCore/ClosedLid/Session/ClosedLidMarkerStore.h"
#include "OculantCore/ClosedLid/Session/ClosedLidWatchdogCommand.h"
#include "OculantPlatform/Foundation/Files.h"
#include "OculantPlatform/Processes/Spawn.h"

#include <chrono>
#include <csignal>
#include <memory>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <system_error>
#include <unistd.h>
#include <vector>

#ifndef P_PIDFD
#define P_PIDFD 3
#endif

namespace oculant::ClosedLidWatchdogSpawner {

namespace {

double steadySeconds() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

bool sessionOn(const ClosedLidWatchdogLaunch& launch, const std::optional<ClosedLidSessionMarker>& marker) {
    return marker && marker->generation == launch.generation && marker->pid == launch.pid &&
           marker->processStartMicros > 0;
}

} // namespace

Current::Current(Now now) : m_now(now ? std::move(now) : Now(steadySeconds)) {}

std::optional<std::int32_t> Current::pid() const {
    std::lock_guard lock(m_lock);
    return m_pid;
}

bool Current::answering() const {
    std::lock_guard lock(m_lock);
    if (!m_pid)
        return false;
    // Not reaped while it is among the children, so its pid is still its own.
    if (!m_children.contains(*m_pid))
        return true;
    const auto stat = readBoundedFileQuietly("/proc/" + std::to_string(*m_pid) + "/stat", 4096);
    if (!stat)
        return true; // nothing tells otherwise
    // "pid (name) S ...": the state follows the last closing parenthesis.
    const auto close = stat->rfind(')');
    if (close == std::string::npos || close + 2 >= stat->size())
        return true;
    const char state = (*stat)[close + 2];
    return state != 'T' && state != 't';
}

Current& shared() {
    static Current* current = new Current(); // lives as long as the process and its reapers
    return *current;
}

Next next(const ClosedLidWatchdogLaunch& launch, const std::optional<ClosedLidSessionMarker>& marker,
          const Ending& ending) {
    if (!ending.newest || !sessionOn(launch, marker))
        return Next::nothing;
    if (!ending.killed || ending.earlierKills >= killsTolerated)
        return Next::giveUp;
    return Next::successor;
}

// One watchdog chain's fixed parts: what every watchdog of a session is started with, and whom
// to tell when none can run.
struct Chain {
    ClosedLidWatchdogLaunch launch;
    std::filesystem::path executable;
    SimulatedRoot root;
    Unguarded unguarded;
};

struct Starter {
    // `kills`: when earlier watchdogs of the session were killed, within the window (none for
    // the session's own). A successor takes over from `predecessor` (registered still, so that
    // the newest watchdog is never absent while one follows it), and starts nothing when a newer
    // watchdog guards the marker already. Holds `current.m_lock` from that check to the
    // registration.
    static std::int32_t start(const std::shared_ptr<const Chain>& chain, Current& current, std::vector<double> kills,
                              std::optional<std::int32_t> predecessor = std::nullopt);
    // On the descriptor-watcher thread, once the watchdog `pid` has exited.
    static void reap(const std::shared_ptr<const Chain>& chain, Current& current, std::int32_t pid, int pidfd,
                     const std::vector<double>& kills);
    // Forgets `pid` as the newest watchdog, unless a newer one was started.
    static void forget(Current& current, std::int32_t pid);
    // The losses within the window that a watchdog of `session` replacing the newest one carries
    // on, one more for that one when it is stopped; none without a newest one, or when the newest
    // one guards another session (one that has ended, whose watchdog has not yet seen it end).
    static std::vector<double> carriedLosses(Current& current, const UUID& session, bool replacesStopped);
};

std::vector<double> Starter::carriedLosses(Current& current, const UUID& session, bool replacesStopped) {
    std::lock_guard lock(current.m_lock);
    std::vector<double> losses;
    if (!current.m_pid || current.m_session != session)
        return losses;
    const double now = current.m_now();
    for (const double lost : current.m_losses)
        if (now - lost < killWindow)
            losses.push_back(lost);
    if (replacesStopped)
        losses.push_back(now);
    return losses;
}

std::int32_t Starter::start(const std::shared_ptr<const Chain>& chain, Current& current, std::vector<double> kills,
                            std::optional<std::int32_t> predecessor) {
    if (!Spawn::isRunnableFile(chain->executable))
        throw WatchdogSpawnError("The crash-recovery watchdog isn't available in this copy of Oculant.");

    auto request = Spawn::detached(chain->executable, ClosedLidWatchdogCommand::arguments(chain->launch));
    request.environment = std::vector<std::string>();
    if (chain->root)
        request.environment->push_back("OCULANT_SIM_ROOT=" + chain->root->string());

    std::lock_guard lock(current.m_lock);
    if (predecessor && current.m_pid != predecessor)
        return 0; // a newer watchdog guards the marker now
    Spawn::Child child;
    try {
        child = Spawn::start(request);
    } catch (const std::system_error& failure) {
        // Said in the user's words, with the program's path, rather than the system's number.
        throw WatchdogSpawnError("Oculant couldn't start its crash-recovery watchdog " + chain->executable.string() +
                                 ", so closed-lid can't be used. Reinstall Oculant, then try again.");
    }
    const std::int32_t pid = child.pid;

    if (current.m_pid) {
        // The previous watchdog, through its own pidfd: an exited one is simply not found.
        const auto previous = current.m_children.find(*current.m_pid);
        if (previous != current.m_children.end()) {
            (void)::syscall(SYS_pidfd_send_signal, previous->second.pidfd.get(), SIGTERM, nullptr, 0);
            // A stopped one takes the SIGTERM once continued.
            (void)::syscall(SYS_pidfd_send_signal, previous->second.pidfd.get(), SIGCONT, nullptr, 0);
        }
    }
    current.m_pid = pid;
    current.m_session = chain->launch.session;
    current.m_losses = kills;
    if (!child.pidfd.valid())
        return pid; // no pidfd on this kernel: nothing can watch or signal it safely
    Current::Child& entry = current.m_children[pid];
    entry.pidfd = std::move(child.pidfd);
    const int pidfd = entry.pidfd.get();
    entry.reaper = watchDescriptor(pidfd, DescriptorReadiness::readable,
                                   [chain, &current, pid, pidfd, kills = std::move(kills)] {
                                       reap(chain, current, pid, pidfd, kills);
                                   });
    return pid;
}

void Starter::reap(const std::shared_ptr<const Chain>& chain, Current& current, std::int32_t pid, int pidfd,
                   const std::vector<double>& kills) {
    Ending ending;
    Current::Child ended;
    {
        std::lock_guard reaped(current.m_lock);
        // Its pidfd goes before it is reaped, so its pid is never signalled once reusable; it
        // stays the newest watchdog until a successor replaces it or it is forgotten below.
        ending.newest = current.m_pid == pid;
        const auto found = current.m_children.find(pid);
        if (found == current.m_children.end())
            return;
        ended = std::move(found->second);
        current.m_children.erase(found);
    }
    siginfo_t info{};
    (void)::waitid(static_cast<idtype_t>(P_PIDFD), static_cast<id_t>(pidfd), &info, WEXITED | WNOHANG);
    ended.reaper.cancel();
    // Its exit status, not how long it ran, tells a killed watchdog from one that could not run.
    ending.killed = info.si_code == CLD_KILLED || info.si_code == CLD_DUMPED;
    const double now = current.m_now();
    std::vector<double> recent;
    for (const double killed : kills)
        if (now - killed < killWindow)
            recent.push_back(killed);
    ending.earlierKills = static_cast<int>(recent.size());

    switch (next(chain->launch, ClosedLidMarkerStore::atFile(chain->launch.marker).read(), ending)) {
    case Next::nothing:
        forget(current, pid);
        return;
    case Next::giveUp:
        forget(current, pid);
        if (chain->unguarded)
            chain->unguarded(chain->launch);
        return;
    case Next::successor:
        recent.push_back(now);
        try {
            (void)start(chain, current, std::move(recent), pid);
        } catch (const std::exception&) {
            // None can start now (the bundle was moved away, say).
            forget(current, pid);
            if (chain->unguarded)
                chain->unguarded(chain->launch);
        }
        return;
    }
}

void Starter::forget(Current& current, std::int32_t pid) {
    std::lock_guard lock(current.m_lock);
    if (current.m_pid == pid)
        current.m_pid.reset();
}

std::int32_t spawn(const ClosedLidWatchdogLaunch& launch, const std::filesystem::path& executable,
                   const SimulatedRoot& root, Current& current, Unguarded unguarded) {
    // A watchdog that replaces one of its session still registered (stopped, or guarding a marker
    // written again) takes over its count of losses within the window, and a stopped one is lost
    // too.
    std::vector<double> losses =
        Starter::carriedLosses(current, launch.session, current.pid().has_value() && !current.answering());
    if (static_cast<int>(losses.size()) > killsTolerated)
        throw WatchdogSpawnError("The crash-recovery watchdog keeps being stopped, so closed-lid can't stay "
                                 "guarded. Enable it again to continue.");
    return Starter::start(std::make_shared<const Chain>(Chain{launch, executable, root, std::move(unguarded)}),
                          current, std::move(losses));
}

ClosedLidSessionGuard::LaunchWatchdog launcher(std::filesystem::path executable, SimulatedRoot root,
                                               Current& current, Timing timing, Unguarded unguarded) {
    return [executable = std::move(executable), root = std::move(root), &current, timing,
            unguarded = std::move(unguarded)](const ClosedLidWatchdogLaunch& launch) {
        ClosedLidWatchdogLaunch timed = launch;
        if (timing.markerPoll)
            timed.markerPoll = timing.markerPoll;
        if (timing.heartbeatTimeout)
            timed.heartbeatTimeout = timing.heartbeatTimeout;
        (void)spawn(timed, executable, root, current, unguarded);
    };
}

} // namespace oculant::ClosedLidWatchdogSpawner

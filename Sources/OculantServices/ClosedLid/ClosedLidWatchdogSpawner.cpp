#include "OculantServices/ClosedLid/ClosedLidWatchdogSpawner.h"

#include "OculantCore/ClosedLid/ClosedLidMarkerStore.h"
#include "OculantCore/ClosedLid/ClosedLidWatchdogCommand.h"
#include "OculantPlatform/Processes/Spawn.h"
#include "OculantPlatform/Processes/TimerTicker.h"

#include <algorithm>
#include <memory>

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

namespace {

// Runs `work` once after `seconds` on the descriptor-watcher thread: a ticker stopped by its first
// firing.
void scheduleOnce(double seconds, std::function<void()> work) {
    if (!(seconds > 0)) {
        work();
        return;
    }
    auto stop = std::make_shared<std::function<void()>>();
    auto lock = std::make_shared<std::mutex>();
    std::lock_guard held(*lock);
    *stop = timerTicker(seconds, [stop, lock, work = std::move(work)] {
        std::function<void()> cancel;
        {
            std::lock_guard firing(*lock);
            cancel = std::move(*stop); // also drops the ticker's hold on this handler's state
        }
        if (!cancel)
            return; // fired once already
        cancel();
        work();
    });
}

bool sessionOn(const ClosedLidWatchdogLaunch& launch, const std::optional<ClosedLidSessionMarker>& marker) {
    return marker && marker->generation == launch.generation && marker->pid == launch.pid &&
           marker->processStartMicros > 0;
}

} // namespace

Current::Current(Schedule schedule) : m_schedule(schedule ? std::move(schedule) : Schedule(scheduleOnce)) {}

std::optional<std::int32_t> Current::pid() const {
    std::lock_guard lock(m_lock);
    return m_pid;
}

Current& shared() {
    static Current* current = new Current(); // lives as long as the process and its reapers
    return *current;
}

double successorDelay(int row) {
    if (row <= 0)
        return 0;
    double delay = 1;
    for (int i = 1; i < row && delay < longestSuccessorDelay; ++i)
        delay *= 2;
    return std::min(delay, longestSuccessorDelay);
}

Next next(const ClosedLidWatchdogLaunch& launch, const std::optional<ClosedLidSessionMarker>& marker,
          const Ending& ending) {
    if (!ending.newest || !sessionOn(launch, marker))
        return {};
    if (!ending.killed)
        return {Next::Kind::giveUp, 0, 0};
    const int row = ending.lifetime >= settledLifetime ? 0 : std::max(ending.row, 0);
    return {Next::Kind::successor, successorDelay(row), std::min(row + 1, 1 << 20)};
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
    // Holds `current.m_lock` from the check to the registration, so a successor never ends a
    // watchdog that was started after its predecessor ended. `row` counts the successors started
    // in a row before this one (0 for the session's own watchdog).
    static std::int32_t start(const std::shared_ptr<const Chain>& chain, Current& current, int row);
    // On the descriptor-watcher thread, once the watchdog `pid` has exited.
    static void reap(const std::shared_ptr<const Chain>& chain, Current& current, std::int32_t pid, int pidfd,
                     int row, std::chrono::steady_clock::time_point startedAt);
    // Starts the `row`th successor, unless the session ended or a newer watchdog guards it
    // meanwhile; tells the chain's handler when it cannot be started.
    static void follow(const std::shared_ptr<const Chain>& chain, Current& current, int row);
};

std::int32_t Starter::start(const std::shared_ptr<const Chain>& chain, Current& current, int row) {
    const bool successor = row > 0;
    if (!Spawn::isRunnableFile(chain->executable))
        throw WatchdogSpawnError("The crash-recovery watchdog isn't available in this copy of Oculant.");

    auto request = Spawn::detached(chain->executable, ClosedLidWatchdogCommand::arguments(chain->launch));
    request.environment = std::vector<std::string>();
    if (chain->root)
        request.environment->push_back("OCULANT_SIM_ROOT=" + chain->root->string());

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
    entry.reaper = watchDescriptor(pidfd, DescriptorReadiness::readable, [chain, &current, pid, pidfd, row, startedAt] {
        reap(chain, current, pid, pidfd, row, startedAt);
    });
    return pid;
}

void Starter::reap(const std::shared_ptr<const Chain>& chain, Current& current, std::int32_t pid, int pidfd,
                   int row, std::chrono::steady_clock::time_point startedAt) {
    Ending ending;
    ending.row = row;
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
    // Its exit status, not how long it ran, tells a killed watchdog from one that could not run.
    ending.killed = info.si_code == CLD_KILLED || info.si_code == CLD_DUMPED;

    const Next then = next(chain->launch, ClosedLidMarkerStore::atFile(chain->launch.marker).read(), ending);
    switch (then.kind) {
    case Next::Kind::nothing:
        return;
    case Next::Kind::giveUp:
        if (chain->unguarded)
            chain->unguarded(chain->launch);
        return;
    case Next::Kind::successor:
        current.m_schedule(then.delay, [chain, &current, row = then.row] { follow(chain, current, row); });
        return;
    }
}

void Starter::follow(const std::shared_ptr<const Chain>& chain, Current& current, int row) {
    // After a pause the session may have ended meanwhile.
    if (!sessionOn(chain->launch, ClosedLidMarkerStore::atFile(chain->launch.marker).read()))
        return;
    try {
        (void)start(chain, current, row);
    } catch (const std::exception&) {
        // None can start now (the bundle was moved away, say).
        if (chain->unguarded)
            chain->unguarded(chain->launch);
    }
}

std::int32_t spawn(const ClosedLidWatchdogLaunch& launch, const std::filesystem::path& executable,
                   const SimulatedRoot& root, Current& current, Unguarded unguarded) {
    return Starter::start(std::make_shared<const Chain>(Chain{launch, executable, root, std::move(unguarded)}),
                          current, 0);
}

ClosedLidSessionGuard::LaunchWatchdog launcher(std::filesystem::path executable, SimulatedRoot root,
                                               Current& current,
                                               std::optional<std::chrono::milliseconds> markerPoll,
                                               Unguarded unguarded) {
    return [executable = std::move(executable), root = std::move(root), &current, markerPoll,
            unguarded = std::move(unguarded)](const ClosedLidWatchdogLaunch& launch) {
        ClosedLidWatchdogLaunch polled = launch;
        if (markerPoll)
            polled.markerPoll = markerPoll;
        (void)spawn(polled, executable, root, current, unguarded);
    };
}

} // namespace oculant::ClosedLidWatchdogSpawner

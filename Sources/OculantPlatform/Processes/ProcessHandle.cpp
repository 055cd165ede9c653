/*
 * Wraps a pidfd for one process. open obtains the pidfd, and signal sends through it, so a later
 * process that reuses the pid never receives the signal. exited and waitForExit poll the pidfd for
 * readability, which the kernel reports once the process has exited.
 */
#include "OculantPlatform/Processes/ProcessHandle.h"

#include "OculantPlatform/Foundation/Clock.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <poll.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace oculant {

std::optional<ProcessHandle> ProcessHandle::open(std::int32_t pid) {
    if (pid <= 0)
        return std::nullopt;
    FileDescriptor descriptor(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)));
    if (!descriptor.valid())
        return std::nullopt;
    return ProcessHandle(pid, std::move(descriptor));
}

bool ProcessHandle::exited() const {
    return waitForExit(0);
}

bool ProcessHandle::signal(int number) const {
    return ::syscall(SYS_pidfd_send_signal, m_descriptor.get(), number, nullptr, 0) == 0;
}

// Each pass recomputes the time left before the deadline, so a poll interrupted by EINTR resumes
// with only the remaining time. Milliseconds round up, so 0.0001 s waits 1 ms. With 0 seconds the
// timeout is 0, and the first pass that finds nothing returns false.
bool ProcessHandle::waitForExit(double seconds) const {
    const double deadline = SystemClock::shared().continuous() + seconds;
    for (;;) {
        const double left = std::max(0.0, deadline - SystemClock::shared().continuous());
        pollfd readiness{m_descriptor.get(), POLLIN, 0};
        const int ready = ::poll(&readiness, 1, static_cast<int>(std::ceil(left * 1000)));
        if (ready > 0)
            return true;
        if (ready < 0 && errno != EINTR)
            return false;
        if (ready == 0 && left <= 0)
            return false;
    }
}

} // namespace oculant

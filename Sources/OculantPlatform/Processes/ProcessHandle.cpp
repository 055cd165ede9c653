#include "OculantPlatform/Processes/ProcessHandle.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <poll.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

namespace oculant {

namespace {

double continuousSeconds() {
    timespec now{};
    ::clock_gettime(CLOCK_BOOTTIME, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

} // namespace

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

bool ProcessHandle::waitForExit(double seconds) const {
    const double deadline = continuousSeconds() + seconds;
    for (;;) {
        const double left = std::max(0.0, deadline - continuousSeconds());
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

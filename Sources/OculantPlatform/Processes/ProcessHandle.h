#pragma once

#include "OculantPlatform/Foundation/FileDescriptor.h"

#include <cstdint>
#include <optional>

namespace oculant {

// One process held through a pidfd. While the handle is open its pid cannot be given to another
// process before this one has been reaped, and signals sent through it reach only this process.
class ProcessHandle {
public:
    // Nothing when no process has this pid (or pidfds are not available).
    static std::optional<ProcessHandle> open(std::int32_t pid);

    std::int32_t pid() const { return m_pid; }
    // True once the process has exited (a zombie waiting to be reaped counts as exited).
    bool exited() const;
    // Sends `signal` to this process only; false when it could not be sent (the process has
    // already exited, or it belongs to someone else).
    bool signal(int number) const;
    // Waits up to `seconds` on the clock that keeps running through sleep; true once exited.
    bool waitForExit(double seconds) const;

private:
    ProcessHandle(std::int32_t pid, FileDescriptor descriptor) : m_pid(pid), m_descriptor(std::move(descriptor)) {}

    std::int32_t m_pid;
    FileDescriptor m_descriptor;
};

} // namespace oculant

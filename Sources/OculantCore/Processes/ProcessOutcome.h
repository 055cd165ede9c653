#pragma once

#include <cstdint>
#include <string>

namespace oculant {

// How one bounded run ended.
struct ProcessOutcome {
    // The exit code after a normal exit, the signal number after an uncaught signal.
    std::int32_t status = 0;
    // The deadline passed while the child still ran and the run had to stop it.
    bool timedOut = false;
    std::int32_t processID = 0;
    // When standard error was captured: the first bytes the child wrote there (at most
    // BoundedProcess::standardErrorLimit); the rest was read and discarded so the child never
    // blocked on a full pipe. Empty otherwise.
    std::string standardError;

    friend bool operator==(const ProcessOutcome&, const ProcessOutcome&) = default;
};

} // namespace oculant

#pragma once

#include "OculantCore/Processes/ProcessOutcome.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

namespace oculant {

// Runs one system command as a child process under a hard deadline: at the deadline the child
// gets SIGTERM, 0.15 s later SIGKILL, and one more second to end. Keeps nothing between calls.
struct BoundedProcess {
    BoundedProcess() = delete;

    using Environment = std::map<std::string, std::string>;

    enum class StandardError {
        discard, // the null device
        capture, // a pipe drained while the child runs; the first bytes land in the outcome
    };

    static constexpr double pollInterval = 0.010;
    static constexpr double terminationGrace = 0.15;
    static constexpr double killWait = 1.0;
    static constexpr std::size_t standardErrorLimit = 8192;

    // Starts `executable` (an absolute path, never through a shell) with argv[0] set to that path
    // followed by `arguments`; standard input and output are the null device and the child gets
    // no other descriptor than 0, 1 and 2. `environment`, when given, is the child's whole
    // environment, even when empty; when absent the child inherits this process's. `timeout`
    // counts from just after the launch on the clock that keeps running through sleep.
    //
    // Blocks the calling thread until the child has ended (run it on a worker thread). Returns the
    // outcome whatever the child's status; throws ProcessError when the child cannot be started
    // (nothing runs then), and ClosedLidPowerError::childDidNotExit when it outlives SIGKILL by
    // a second. The child is signalled only through a pidfd or while it is still unreaped, so a
    // signal never reaches a process that took over a recycled id.
    static ProcessOutcome run(const std::filesystem::path& executable,
                              const std::vector<std::string>& arguments, double timeout,
                              StandardError standardError = StandardError::discard,
                              const std::optional<Environment>& environment = std::nullopt);

    // The same run with more choices: standard output can be captured like standard error (into
    // `standardOutput` when it is set), each captured stream keeps its first `captureLimit` bytes
    // (the rest is read and discarded), and a stop request ends the child as the deadline does
    // (SIGTERM, then SIGKILL), except that the outcome is not `timedOut`.
    struct Options {
        StandardError standardError = StandardError::discard;
        std::string* standardOutput = nullptr;
        std::size_t captureLimit = standardErrorLimit;
        std::optional<Environment> environment;
        std::stop_token stop;
        // Called with the child's pid once it has started, before the wait for it begins.
        std::function<void(std::int32_t pid)> started;
    };
    static ProcessOutcome run(const std::filesystem::path& executable,
                              const std::vector<std::string>& arguments, double timeout, const Options& options);
};

} // namespace oculant

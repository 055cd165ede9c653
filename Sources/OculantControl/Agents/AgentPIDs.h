#pragma once

#include <cstdint>
#include <functional>
#include <optional>

namespace oculant {

// The process probes the agent commands use. Each function keeps no state and may be called
// from any thread; tests put their own in place of the live ones.
struct AgentPIDs {
    // A process's start time in microseconds since 1970; absent when it cannot be read.
    std::function<std::optional<std::int64_t>(std::int32_t pid)> startMicros;
    // The effective user id of a process; absent when it cannot be read.
    std::function<std::optional<std::uint32_t>(std::int32_t pid)> owner;
    // The real user id of the calling process.
    std::function<std::uint32_t()> uid;

    // The probes of the running system (/proc).
    static AgentPIDs system();
};

} // namespace oculant

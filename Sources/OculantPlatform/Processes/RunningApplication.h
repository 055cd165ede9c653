#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace oculant {

// A running process seen as an application: its executable and, when that lies in an
// application bundle (ApplicationBundle.h), the bundle's identifier. A pid is reused once its
// process is gone, so the start time comes along to name this one run.
struct RunningApplication {
    std::int32_t processIdentifier = 0;
    std::int64_t startMicros = 0;                // ProcessStartTime::micros
    std::filesystem::path executable;            // /proc/<pid>/exe
    std::optional<std::string> bundleIdentifier; // absent outside a bundle or without an identifier

    // The process `pid` while it runs: nothing when there is no such process, it is a zombie,
    // or its executable cannot be read (another user's process). The start time is read before
    // and after the executable, so a pid reused in between gives nothing rather than a mix.
    static std::optional<RunningApplication> withProcessIdentifier(std::int32_t pid);

    friend bool operator==(const RunningApplication&, const RunningApplication&) = default;
};

} // namespace oculant

// What the crash-recovery watchdog process is started with.
#pragma once

#include "OculantPlatform/Foundation/UUID.h"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>

namespace oculant {

// What the crash-recovery watchdog process is started with: the application process it guards,
// the session marker's file and the session's generation, and how often it looks at the marker
// and how long an unchanged heartbeat is a stall when not at their usual values (tests of the
// running application shorten them). `session` is not passed to the process: it names the
// session the watchdog guards, the generation its first marker had, which every watchdog of that
// session shares (also one started for its marker written again under a new generation), so that
// what befalls the watchdogs of one session is never counted against another.
struct ClosedLidWatchdogLaunch {
    std::int32_t pid = 0;
    std::filesystem::path marker;
    UUID generation;
    std::optional<std::chrono::milliseconds> markerPoll = std::nullopt;
    std::optional<std::chrono::milliseconds> heartbeatTimeout = std::nullopt;
    UUID session = UUID();

    friend bool operator==(const ClosedLidWatchdogLaunch&, const ClosedLidWatchdogLaunch&) = default;
};

} // namespace oculant

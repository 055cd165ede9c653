#pragma once

#include "OculantPlatform/Foundation/UUID.h"

#include <cstdint>
#include <filesystem>

namespace oculant {

// What the crash-recovery watchdog process is started with: the application process it guards,
// the session marker's file and the session's generation.
struct ClosedLidWatchdogLaunch {
    std::int32_t pid = 0;
    std::filesystem::path marker;
    UUID generation;

    friend bool operator==(const ClosedLidWatchdogLaunch&, const ClosedLidWatchdogLaunch&) = default;
};

} // namespace oculant

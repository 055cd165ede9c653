#pragma once

#include "OculantPlatform/Simulation/SimulatedMac.h"

#include <filesystem>
#include <optional>
#include <string_view>

namespace oculant {

// Every absolute macOS path the system names (/usr/bin/pmset, /private/etc/sudoers.d/oculant, ...)
// is opened or run through here: under the simulated Mac when there is one, else at the real
// path. Only the file that is opened or run moves; argument vectors and script texts keep the
// macOS spelling.
class SystemPaths {
  public:
    // `macPath` must be absolute and free of "." and ".." parts; throws std::invalid_argument
    // otherwise (the paths are the system's own constants, never outside input).
    static std::filesystem::path resolve(std::string_view macPath, const SimulatedRoot& simulatedRoot);
};

} // namespace oculant

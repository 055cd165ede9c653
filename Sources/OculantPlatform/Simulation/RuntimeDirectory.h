#pragma once

#include "OculantPlatform/Foundation/UserEnvironment.h"
#include "OculantPlatform/Simulation/SimulatedMac.h"

#include <filesystem>

namespace oculant {

// The folder every Oculant process of the user shares for what lasts only until reboot: the
// simulated Mac's `root` when there is one, else the environment's XDG_RUNTIME_DIR/oculant (when
// that is absolute), else /tmp/oculant-<uid>. The power-assertion table lies in its "assertions/".
std::filesystem::path runtimeDirectory(const SimulatedRoot& root, const UserEnvironment& environment);

// Creates `directory` (0700, with parents) when missing and tells whether it is safe to keep
// records in: a real directory owned by this user that no one else can write to.
bool prepareRuntimeDirectory(const std::filesystem::path& directory);

} // namespace oculant

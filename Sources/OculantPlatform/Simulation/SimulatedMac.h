#pragma once

#include <filesystem>
#include <optional>

namespace oculant {

// The simulated Mac's root folder, or none on a real machine. Facts with a file there win over
// the Linux sources. A program's main reads OCULANT_SIM_ROOT once and passes the root down to
// whatever needs it; no code below a main reads the variable.
using SimulatedRoot = std::optional<std::filesystem::path>;

// The root that OCULANT_SIM_ROOT's value names: none when the variable is unset (null) or empty,
// else the path made absolute and normal.
SimulatedRoot simulatedMacRoot(const char* variable);

} // namespace oculant

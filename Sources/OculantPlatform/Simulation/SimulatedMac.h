#pragma once

#include <filesystem>
#include <optional>

namespace oculant {

// The simulated Mac: the directory named by OCULANT_SIM_ROOT, when that variable is set and
// not empty. Facts with a file there win over the Linux sources.
std::optional<std::filesystem::path> simulatedMacRoot();

} // namespace oculant

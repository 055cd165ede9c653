#include "OculantPlatform/Simulation/SimulatedMac.h"

#include <cstdlib>

namespace oculant {

std::optional<std::filesystem::path> simulatedMacRoot() {
    const char* value = std::getenv("OCULANT_SIM_ROOT");
    if (!value || !*value)
        return std::nullopt;
    return std::filesystem::absolute(value).lexically_normal();
}

} // namespace oculant

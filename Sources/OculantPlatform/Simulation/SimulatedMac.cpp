/*
 * Turns the simulation variable's raw value into an absolute, normalized root, or none.
 */
#include "OculantPlatform/Simulation/SimulatedMac.h"

namespace oculant {

SimulatedRoot simulatedMacRoot(const char* variable) {
    if (!variable || !*variable)
        return std::nullopt;
    return std::filesystem::absolute(variable).lexically_normal();
}

} // namespace oculant

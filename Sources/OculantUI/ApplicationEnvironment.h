#pragma once

#include "OculantPlatform/PowerManagement/BusAddresses.h"
#include "OculantPlatform/Simulation/SimulatedMac.h"

#include <filesystem>

namespace oculant {

// What the application's entry read from the process environment; nothing below the entry reads
// those variables again.
struct ApplicationEnvironment {
    // OCULANT_STATE_DIR, resolved (currentStateDirectory()).
    std::filesystem::path stateDirectory;
    // OCULANT_SIM_ROOT: the simulated Mac, or none on a real machine.
    SimulatedRoot simulatedRoot;
    // The system and session buses (with a simulated Mac only OCULANT_SIM_SYSTEM_BUS and
    // OCULANT_SIM_SESSION_BUS).
    BusAddresses buses;
};

} // namespace oculant

#pragma once

#include "OculantPlatform/PowerManagement/BusAddresses.h"
#include "OculantPlatform/Simulation/SimulatedMac.h"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>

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
    // OCULANT_TRIGGER_POLL_MS: the trigger rules' poll in place of TriggerMonitor's usual one.
    std::optional<std::chrono::milliseconds> triggerPoll = std::nullopt;
    // OCULANT_WATCHDOG_POLL_MS: how often the closed-lid watchdogs look at their session marker in
    // place of their usual interval.
    std::optional<std::chrono::milliseconds> watchdogMarkerPoll = std::nullopt;
};

} // namespace oculant

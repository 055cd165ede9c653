#pragma once

#include "OculantCore/Time/Calendar.h"
#include "OculantPlatform/Foundation/UserEnvironment.h"
#include "OculantPlatform/PowerManagement/BusAddresses.h"
#include "OculantPlatform/Simulation/SimulatedMac.h"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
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
    // OCULANT_SAVE_RETRY_MS: how long the model waits between tries to save holds that could not
    // be saved, in place of its usual interval.
    std::optional<std::chrono::milliseconds> saveRetry = std::nullopt;
    // OCULANT_WATCHDOG_POLL_MS: how often the closed-lid watchdogs look at their session marker in
    // place of their usual interval.
    std::optional<std::chrono::milliseconds> watchdogMarkerPoll = std::nullopt;
    // OCULANT_WATCHDOG_STALL_MS: how long an unchanged heartbeat is a stall to the closed-lid
    // watchdogs in place of their usual time.
    std::optional<std::chrono::milliseconds> watchdogHeartbeatTimeout = std::nullopt;
    // OCULANT_CLOSED_LID_TICK_MS: the closed-lid service's tick in place of its usual interval.
    std::optional<std::chrono::milliseconds> closedLidTick = std::nullopt;
    // OCULANT_CLOSED_LID_LOCK_MS: how long a closed-lid power change waits for the session's lock
    // held elsewhere, in place of its usual time.
    std::optional<std::chrono::milliseconds> closedLidLockWait = std::nullopt;
    // OCULANT_HELPER_CHECK_MS: the pause between the looks at the older helper's job after it
    // was unregistered, in place of the usual one.
    std::optional<std::chrono::milliseconds> helperJobCheck = std::nullopt;
    // HOME, XDG_DATA_HOME, XDG_CONFIG_HOME, XDG_RUNTIME_DIR, TZ, the locale variables and PATH,
    // for the model (`AppServices::user`) and every folder, calendar and order of names below.
    UserEnvironment user = {};
    // HOME (else the password database): where open and save panels start; empty when unknown.
    std::filesystem::path homeDirectory = {};
    // The user's calendar (Calendar::of(user)): the zone and the locale dates are shown in.
    std::function<Calendar()> calendar = {};
    // This program's file as /proc/self/exe named it at start, before an upgrade in place could
    // replace it: what launch at login starts. Empty when unknown.
    std::filesystem::path program = {};
};

} // namespace oculant

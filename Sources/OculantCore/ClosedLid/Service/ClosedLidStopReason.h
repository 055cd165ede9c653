// Why closed-lid mode stopped or was refused, with its message.
#pragma once

#include <optional>
#include <string_view>

namespace oculant {

// Why closed-lid mode stopped or was refused. Each reason's description is the sentence shown
// to the user.
enum class ClosedLidStopReason {
    disabled,
    disconnected,
    noClosedLidHolds, // carried by the records; neither the governor nor the service produces it
    leaseExpired,
    invalidClock,
    lowBattery,
    lowPowerMode,
    thermal,
    requiresAC,
    batteryTimeLimit,
    telemetryUnavailable,
    watchdogUnavailable, // no crash-recovery watchdog could be kept running
    // The heartbeat could not be written for lack of disk space, so the watchdog took the owner
    // for unresponsive and turned sleep back on.
    diskFull,
    // The session's files could not be written in the state folder, nor the folder repaired.
    stateFolderUnusable,
};

std::string_view rawValue(ClosedLidStopReason reason);
std::optional<ClosedLidStopReason> closedLidStopReasonFrom(std::string_view rawValue);
// The user-facing message; NUL-terminated, so it can serve as an exception's what().
const char* description(ClosedLidStopReason reason);

} // namespace oculant

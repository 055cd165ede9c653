#pragma once

#include <string_view>

namespace oculant {

// The `code` texts of control replies, in one place. A refusal of the engine carries the
// WakeError's raw value instead ("automationPaused", "holdNotFound", "notRenewable",
// "lowPowerMode", "lowBattery", "invalidDuration", "notTimed", "labelTooLong").
namespace ControlReplyCode {

// The router and the socket server: any failure that is not a WakeError, and a request line
// that could not be read or decoded.
inline constexpr std::string_view invalidRequest = "invalidRequest";

// The application's own answers.
inline constexpr std::string_view unavailable = "unavailable";
inline constexpr std::string_view settingsRecovery = "settingsRecovery";
inline constexpr std::string_view systemFailure = "systemFailure";
inline constexpr std::string_view helperFailure = "helperFailure";
inline constexpr std::string_view packageFailure = "packageFailure";
inline constexpr std::string_view permissionFailure = "permissionFailure";
inline constexpr std::string_view cancelled = "cancelled"; // on a reply that is still ok

} // namespace ControlReplyCode

} // namespace oculant

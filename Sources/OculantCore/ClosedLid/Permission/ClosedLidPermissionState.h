// What state the closed-lid sudo rule is in.
#pragma once

#include <optional>
#include <string_view>

namespace oculant {

// What the closed-lid sudo rule and the current user allow.
enum class ClosedLidPermissionState { notInstalled, needsRepair, blocked, ready, notAdmin, allowedByOtherRule };

// The case name as text.
std::string_view word(ClosedLidPermissionState state);
std::optional<ClosedLidPermissionState> closedLidPermissionStateFrom(std::string_view word);
// Closed lid can be turned on: `ready` and `allowedByOtherRule`.
bool isUsable(ClosedLidPermissionState state);

} // namespace oculant

// What state the closed-lid sudo rule is in.
#include "OculantCore/ClosedLid/Permission/ClosedLidPermissionState.h"

#include <array>
#include <utility>

namespace oculant {

namespace {
// The entries follow the enum's declaration order, so `word` can index this table by the enum's
// underlying value; any new or reordered case has to sit at the same position here, with the array
// size kept in step.
constexpr std::array<std::pair<ClosedLidPermissionState, std::string_view>, 6> closedLidPermissionStateNames{{
    {ClosedLidPermissionState::notInstalled, "notInstalled"},
    {ClosedLidPermissionState::needsRepair, "needsRepair"},
    {ClosedLidPermissionState::blocked, "blocked"},
    {ClosedLidPermissionState::ready, "ready"},
    {ClosedLidPermissionState::notAdmin, "notAdmin"},
    {ClosedLidPermissionState::allowedByOtherRule, "allowedByOtherRule"},
}};
} // namespace

// Looks the name up by position, e.g. `ready` (underlying value 3) gives "ready"; the state must
// be one of the six declared cases.
std::string_view word(ClosedLidPermissionState state) { return closedLidPermissionStateNames[static_cast<size_t>(state)].second; }

// Linear search over the six names with an exact, case-sensitive match, so "ready" gives `ready`
// but "Ready" gives nullopt.
std::optional<ClosedLidPermissionState> closedLidPermissionStateFrom(std::string_view text) {
    for (const auto& [state, name] : closedLidPermissionStateNames)
        if (name == text)
            return state;
    return std::nullopt;
}

bool isUsable(ClosedLidPermissionState state) {
    return state == ClosedLidPermissionState::ready || state == ClosedLidPermissionState::allowedByOtherRule;
}

} // namespace oculant

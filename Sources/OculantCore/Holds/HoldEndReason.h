/*
 * Declares the reasons a hold can end, the list of all of them, and the functions that give their
 * stored names and display titles.
 */
#pragma once

#include <array>
#include <optional>
#include <string_view>

namespace oculant {

// Why a hold ended.
enum class HoldEndReason {
    // The enumerator values index the name table, so a new reason must take the same position
    // there and in allHoldEndReasons.
    stopped,
    expired,
    lowBattery,
    lowPowerMode,
    conditionEnded,
    reconfigured,
    sleep,
    userSwitch,
    quit,
    update,
    packageRemoval,
    helperFailure,
    interrupted,
    recordingDisabled,
};

// Every reason in declaration order, for code that must go over all of them.
inline constexpr std::array<HoldEndReason, 14> allHoldEndReasons{
    HoldEndReason::stopped,        HoldEndReason::expired,       HoldEndReason::lowBattery,
    HoldEndReason::lowPowerMode,   HoldEndReason::conditionEnded, HoldEndReason::reconfigured,
    HoldEndReason::sleep,          HoldEndReason::userSwitch,    HoldEndReason::quit,
    HoldEndReason::update,         HoldEndReason::packageRemoval, HoldEndReason::helperFailure,
    HoldEndReason::interrupted,    HoldEndReason::recordingDisabled,
};

std::string_view rawValue(HoldEndReason reason);
std::optional<HoldEndReason> holdEndReasonFrom(std::string_view rawValue);
// The display title ("Timer ended", "Battery guard", ...).
std::string_view title(HoldEndReason reason);

} // namespace oculant

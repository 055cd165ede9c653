#pragma once

#include <array>
#include <optional>
#include <string_view>

namespace oculant {

// What a control request asks of the application. The raw value (the case name) travels on
// the wire and is case-sensitive.
enum class ControlAction {
    status,
    start,
    lease,
    runner,
    renew,
    release,
    stopAll,
    toggle,
    helperStatus, // older name of lidPermissionStatus
    helperSetup,  // older name of lidPermissionInstall
    helperRemove, // older name of lidPermissionRemove
    lidPermissionStatus,
    lidPermissionInstall,
    lidPermissionRemove,
    prepareUpdate,
    prepareUninstall,
};

inline constexpr std::array<ControlAction, 16> allControlActions{
    ControlAction::status,
    ControlAction::start,
    ControlAction::lease,
    ControlAction::runner,
    ControlAction::renew,
    ControlAction::release,
    ControlAction::stopAll,
    ControlAction::toggle,
    ControlAction::helperStatus,
    ControlAction::helperSetup,
    ControlAction::helperRemove,
    ControlAction::lidPermissionStatus,
    ControlAction::lidPermissionInstall,
    ControlAction::lidPermissionRemove,
    ControlAction::prepareUpdate,
    ControlAction::prepareUninstall,
};

std::string_view rawValue(ControlAction action);
// Nothing for a text that names no action.
std::optional<ControlAction> controlActionFrom(std::string_view rawValue);
// The actions that read or change holds and answer with the engine's snapshot.
bool isHoldAction(ControlAction action);

} // namespace oculant

// The outcome of installing or removing the closed-lid sudo rule.
#pragma once

#include "OculantCore/ClosedLid/Permission/ClosedLidPermissionState.h"

#include <string>

namespace oculant {

// How installing or removing the sudo rule ended, with the state read afterwards.
struct ClosedLidPermissionOutcome {
    enum class Kind { completed, failed, cancelled };
    Kind kind = Kind::completed;
    ClosedLidPermissionState state = ClosedLidPermissionState::notInstalled; // not `cancelled`
    std::string message;                                                     // `failed` only

    static ClosedLidPermissionOutcome completed(ClosedLidPermissionState state) { return {Kind::completed, state, {}}; }
    static ClosedLidPermissionOutcome failed(std::string message, ClosedLidPermissionState state) {
        return {Kind::failed, state, std::move(message)};
    }
    static ClosedLidPermissionOutcome cancelled() { return {Kind::cancelled, ClosedLidPermissionState::notInstalled, {}}; }

    friend bool operator==(const ClosedLidPermissionOutcome&, const ClosedLidPermissionOutcome&) = default;
};

} // namespace oculant

// Where the closed-lid service's state machine stands.
#pragma once

#include <optional>
#include <string_view>

namespace oculant {

// Where the closed-lid service stands.
enum class HelperPhase {
    starting,  // created, start-up reset not begun
    off,       // system sleep confirmed allowed, no power operation running
    enabling,  // the command that turns system sleep off is running
    on,        // system sleep confirmed off under a lease
    disabling, // the command that turns system sleep back on is running
    sleeping,  // sleep confirmed allowed again, the sleep request is running
    failed,    // the last power operation failed; the state's message says why
};

std::string_view rawValue(HelperPhase phase);
std::optional<HelperPhase> helperPhaseFrom(std::string_view rawValue);

} // namespace oculant

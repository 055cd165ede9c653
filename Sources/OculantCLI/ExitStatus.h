#pragma once

namespace oculant {

// The tool's exit statuses. The watchdog, the agent renewer and the run command end with the
// status they return instead (run: the child's).
enum class ExitStatus : int {
    success = 0,
    failure = 1,
    automationPaused = 4, // the application refused because automation is paused
};

constexpr int code(ExitStatus status) {
    return static_cast<int>(status);
}

} // namespace oculant

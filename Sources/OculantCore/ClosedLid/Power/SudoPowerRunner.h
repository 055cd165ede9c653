// Carries power commands out through the sudo rule.
#pragma once

#include "OculantCore/ClosedLid/Power/ClosedLidPowerError.h"
#include "OculantCore/ClosedLid/Power/PowerCommandRunning.h"
#include "OculantCore/Processes/ProcessOutcome.h"
#include "OculantPlatform/Simulation/SimulatedMac.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace oculant {

// Carries out power commands as the logged-in user through the installed sudo rule:
// `sudo -n /usr/bin/pmset -a disablesleep 1|0` with an empty environment. The sleep command
// goes to NativePowerRunner::requestSystemSleep(); sudo is not involved.
struct SudoPowerRunner final : PowerCommandRunning {
    // sudo and pmset of the simulated Mac `root` (none on a real machine).
    explicit SudoPowerRunner(SimulatedRoot root) : root(std::move(root)) {}

    SimulatedRoot root;
    // The macOS path of sudo; it runs from SystemPaths::resolve (inside the simulated Mac when
    // there is one).
    std::filesystem::path sudo = "/usr/bin/sudo";

    static constexpr double timeout = 3.0;
    // Seconds a sudo run may take before it is stopped and the command fails as timed out.
    double deadline = timeout;

    // Told the pid of each sudo it starts, on the thread that runs the command, before the wait
    // for it begins. Set before the first command.
    std::function<void(const PowerCommand& command, std::int32_t pid)> started;

    // Throws ClosedLidPowerError: permissionUnavailable when sudo refuses for want of a rule,
    // commandFailed(status) for any other non-zero status, commandTimedOut (past `deadline`),
    // childDidNotExit;
    // ProcessError when sudo or pmset cannot be started.
    void run(const PowerCommand& command) override;

    // Whether /usr/bin/pmset (through SystemPaths) is a file sudo could run; sudo is asked
    // nothing without it.
    static bool pmsetPresent(const SimulatedRoot& root);
    // "-n", "/usr/bin/pmset", "-a", "disablesleep", "1" or "0".
    static std::vector<std::string> arguments(bool disabled);
    // True when sudo exited 1 and its error text contains, case-sensitively, "a password is
    // required", "not allowed" or "may not run sudo".
    static bool lacksPermission(std::int32_t status, std::string_view detail);
    // What a finished sudo run means: nothing when it succeeded, else the error run() throws.
    static std::optional<ClosedLidPowerError> failure(const ProcessOutcome& outcome);
};

} // namespace oculant

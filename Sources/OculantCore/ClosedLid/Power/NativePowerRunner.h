// Carries power commands out directly, as root.
#pragma once

#include "OculantCore/ClosedLid/Power/PowerCommandRunning.h"
#include "OculantPlatform/Simulation/SimulatedMac.h"

#include <string>
#include <string_view>
#include <sys/types.h>
#include <unistd.h>
#include <vector>

namespace oculant {

// Carries out power commands when this process runs as root: /usr/bin/pmset directly. Nothing
// constructs it to change settings; its sleep request serves SudoPowerRunner as well.
struct NativePowerRunner final : PowerCommandRunning {
    // pmset and sleep requests of the simulated Mac `root` (none on a real machine).
    explicit NativePowerRunner(SimulatedRoot root) : root(std::move(root)) {}

    SimulatedRoot root;
    // Who this process runs as; a seam for tests (CI runs as root).
    uid_t (*effectiveUserID)() = ::geteuid;

    static constexpr double timeout = 3.0;
    static constexpr std::string_view pmset = "/usr/bin/pmset";

    // "-a", "disablesleep", then "1" when `disabled` is true and "0" when it is false.
    static std::vector<std::string> arguments(bool disabled);

    // Throws ClosedLidPowerError: requiresRoot without root (for every command), commandFailed,
    // commandTimedOut, childDidNotExit, sleepFailed; ProcessError when pmset cannot be started.
    void run(const PowerCommand& command) override;

    // Asks the power-management service to sleep the machine now. Here that service is the
    // simulated Mac, which counts the request or refuses it; without one there is no service
    // and this throws sleepFailed(kIOReturnNotFound). It never suspends the host.
    static void requestSystemSleep(const SimulatedRoot& root);
};

} // namespace oculant

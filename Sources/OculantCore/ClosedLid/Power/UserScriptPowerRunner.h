// Carries power commands out through the user's power script.
#pragma once

#include "OculantCore/ClosedLid/Power/PowerCommandRunning.h"
#include "OculantCore/ClosedLid/Power/UserScriptRun.h"
#include "OculantPlatform/Simulation/SimulatedMac.h"

#include <cstdint>
#include <memory>

namespace oculant {

// Carries out power commands through the user's power script: "on PID" and "off", each answered
// by "ok" with a successful exit. "norule" means the script has no rule to use, "reverted" that
// it turned sleep back on itself. The sleep command goes to NativePowerRunner.
class UserScriptPowerRunner final : public PowerCommandRunning {
public:
  // Sleep requests go to the simulated Mac `root` (none on a real machine).
  UserScriptPowerRunner(std::shared_ptr<UserScriptLaunching> launcher, std::int32_t pid, SimulatedRoot root);

  // Throws ClosedLidPowerError (permissionUnavailable, commandTimedOut, commandFailed) or
  // ClosedLidSessionError::revertedWhileUnresponsive.
  void run(const PowerCommand& command) override;

private:
    std::shared_ptr<UserScriptLaunching> m_launcher;
    std::int32_t m_pid;
    SimulatedRoot m_root;
};

} // namespace oculant

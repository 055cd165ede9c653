// The interface of whatever carries closed-lid power commands out.
#pragma once

#include "OculantCore/ClosedLid/Power/PowerCommand.h"

namespace oculant {

// Carries out one power command; confirming it is the caller's job (SerialPowerDriver).
// Blocks while the command runs: call it from a worker thread, never the main thread.
//
// Real implementations: `SudoPowerRunner` (through the installed sudo rule), `NativePowerRunner`
// (as root) and `UserScriptPowerRunner` (the user's power script). No stand-in: a missing command
// fails with its own error. Fake: `GatedRunner` in
// tests/OculantCore/ClosedLid/SerialPowerDriverTests.cpp.
class PowerCommandRunning {
  public:
    virtual ~PowerCommandRunning() = default;
    // Throws ClosedLidPowerError, or ProcessError when a command cannot be started.
    virtual void run(const PowerCommand& command) = 0;
};

} // namespace oculant

#pragma once

#include "OculantCore/ClosedLid/PowerCommand.h"

namespace oculant {

// Carries out one power command; confirming it is the caller's job (SerialPowerDriver).
// Implementations: SudoPowerRunner (through the installed sudo rule), NativePowerRunner (as
// root). Blocks while the command runs: call it from a worker thread, never the main thread.
class PowerCommandRunning {
  public:
    virtual ~PowerCommandRunning() = default;
    // Throws ClosedLidPowerError, or ProcessError when a command cannot be started.
    virtual void run(const PowerCommand& command) = 0;
};

} // namespace oculant

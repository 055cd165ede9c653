// The closed-lid power controller interface: sleep off and on, readback, sleep.
#pragma once

#include "OculantCore/ClosedLid/Power/ClosedLidReadback.h"

#include <stop_token>

namespace oculant {

// Turns system sleep off or on and confirms it by readback, reads the setting back, and puts
// the machine to sleep. Every call blocks until it is done: call it from a worker thread.
//
// Real implementation: `SerialPowerDriver` (and `ClosedLidSessionGuard`, which forwards to a
// driver). No stand-in: where the system commands are missing, the real one fails with their
// errors. Fake: `FakeClosedLidPower` in tests/support/FakeClosedLidPower.h.
//
// A caller that stops waiting (its `stop` token is triggered) gets CancellationError, but its
// command is not stopped: it runs to its end and the next command still waits for it.
class ClosedLidPowerControlling {
  public:
    virtual ~ClosedLidPowerControlling() = default;

    // Returns the readback that confirmed the change: confirmedEnabled when `disabled` is true,
    // else confirmedDisabled. Throws ClosedLidPowerError, ProcessError or CancellationError.
    virtual ClosedLidReadback setSleepDisabled(bool disabled, std::stop_token stop = {}) = 0;
    // The current reading; never fails and never waits for queued commands.
    virtual ClosedLidReadback readback() = 0;
    // Returns once the request was made and sleep reads as allowed. Throws as setSleepDisabled.
    virtual void sleep(std::stop_token stop = {}) = 0;
};

} // namespace oculant

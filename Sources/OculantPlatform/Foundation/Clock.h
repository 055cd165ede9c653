#pragma once

#include "OculantPlatform/Foundation/Date.h"

namespace oculant {

// The three clocks the system reads. Engines and evaluators never read one: their callers
// pass `now` and `uptime` in.
//
// Real implementation: `SystemClock` (below). No stand-in: Linux always has the three clocks.
// Fake: `ManualClock` in tests/support/ManualExecutor.h.
class Clock {
public:
    virtual ~Clock() = default;
    // Wall-clock time; can jump when the user or the network changes the clock.
    virtual Date now() const = 0;
    // Seconds of system uptime (CLOCK_MONOTONIC): stops while the machine sleeps.
    virtual double uptime() const = 0;
    // Seconds on the continuous clock (CLOCK_BOOTTIME): runs through sleep.
    virtual double continuous() const = 0;
};

class SystemClock final : public Clock {
public:
    Date now() const override;
    double uptime() const override;
    double continuous() const override;

    static SystemClock& shared();
};

} // namespace oculant

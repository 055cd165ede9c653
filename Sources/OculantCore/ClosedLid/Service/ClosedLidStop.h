// The outcome of ending a closed-lid lease.
#pragma once

#include "OculantCore/ClosedLid/Service/ClosedLidStopReason.h"

namespace oculant {

// The outcome of ending a lease.
struct ClosedLidStop {
    ClosedLidStopReason reason = ClosedLidStopReason::disabled;
    // Put the machine to sleep once sleep is allowed again (the lid was closed at the stop).
    bool requestSleep = false;

    friend bool operator==(const ClosedLidStop&, const ClosedLidStop&) = default;
};

} // namespace oculant

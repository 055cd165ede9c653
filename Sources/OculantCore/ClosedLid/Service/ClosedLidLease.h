// The one active closed-lid lease.
#pragma once

#include "OculantCore/ClosedLid/Service/ClosedLidPolicy.h"
#include "OculantPlatform/Foundation/UUID.h"

#include <optional>

namespace oculant {

// The one active closed-lid lease. Times are seconds on the owning service's clock.
struct ClosedLidLease {
    UUID id;                                  // handed to the client
    UUID owner;                               // the connection that holds it
    double expiry = 0;                        // the lease ends when the clock reaches this
    double lastObserved = 0;                  // the clock of the last passing check; never goes back
    std::optional<double> batteryClosedSince; // start of the current battery-and-lid-closed stretch
    ClosedLidPolicy policy;

    friend bool operator==(const ClosedLidLease&, const ClosedLidLease&) = default;
};

} // namespace oculant

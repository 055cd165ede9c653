// The closed-lid governor: the one lease and its safety rules.
#pragma once

#include "OculantCore/ClosedLid/Service/ClosedLidEnvironment.h"
#include "OculantCore/ClosedLid/Service/ClosedLidLease.h"
#include "OculantCore/ClosedLid/Service/ClosedLidPolicy.h"
#include "OculantCore/ClosedLid/Service/ClosedLidStop.h"
#include "OculantCore/ClosedLid/Service/ClosedLidStopReason.h"
#include "OculantPlatform/Foundation/UUID.h"

#include <optional>

namespace oculant {

// Decides whether closed-lid mode may run: holds the one lease, judges every reading against the
// lease's policy, measures the stretch on battery with the lid closed and expires a lease that is
// not renewed. It never touches the power settings and reads no clock: its owner passes every
// reading and every time (seconds on the owner's clock) in, and serialises every call.
class ClosedLidGovernor {
public:
    // The length of a lease from its beginning or its last renewal.
    static constexpr double leaseSeconds = 90;

    ClosedLidGovernor();

    // Grants `owner` a new lease and returns its id. Throws ClosedLidError: alreadyActive,
    // invalidPolicy, unsafe(invalidClock), or unsafe(reason) for a safety veto, which is also
    // recorded in lastStop.
    UUID begin(const UUID& owner, const ClosedLidPolicy& policy, const ClosedLidEnvironment& environment,
               double now);
    // Renews the named lease to now + 90 s unless a rule ends it; returns the stop when it ended.
    // Throws ClosedLidError: missingLease, notLeaseOwner.
    std::optional<ClosedLidStop> heartbeat(const UUID& owner, const UUID& id,
                                           const ClosedLidEnvironment& environment, double now);
    // Checks the active lease, if any, and ends it when a rule fails. Never moves the expiry.
    std::optional<ClosedLidStop> reconcile(const ClosedLidEnvironment& environment, double now);
    // Ends the active lease, if any; requestSleep is true exactly when the lid reads closed.
    std::optional<ClosedLidStop> stop(ClosedLidStopReason reason, const ClosedLidEnvironment& environment);
    // Ends the lease when `owner` holds it.
    std::optional<ClosedLidStop> disconnected(const UUID& owner, const ClosedLidEnvironment& environment);

    const UUID& generation() const { return m_generation; }
    const std::optional<ClosedLidLease>& lease() const { return m_lease; }
    std::optional<ClosedLidStopReason> lastStop() const { return m_lastStop; }

private:
    static std::optional<ClosedLidStopReason> veto(const ClosedLidEnvironment& environment,
                                                   const ClosedLidPolicy& policy);

    UUID m_generation;
    std::optional<ClosedLidLease> m_lease;
    std::optional<ClosedLidStopReason> m_lastStop;
};

} // namespace oculant

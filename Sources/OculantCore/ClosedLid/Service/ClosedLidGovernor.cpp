// The closed-lid governor: the one lease and its safety rules.
#include "OculantCore/ClosedLid/Service/ClosedLidGovernor.h"

#include "OculantCore/ClosedLid/Service/ClosedLidError.h"

#include <cmath>

namespace oculant {

namespace {
// Both bounds are inclusive. A floor of exactly 10 or 100 and a limit of exactly 60 or 86400
// seconds are accepted.
constexpr std::int64_t minimumBatteryFloor = 10;
constexpr std::int64_t maximumBatteryFloor = 100;
constexpr double minimumBatteryClosedSeconds = 60;
constexpr double maximumBatteryClosedSeconds = 86400;

bool isValid(const ClosedLidPolicy& policy) {
    return policy.batteryFloor >= minimumBatteryFloor && policy.batteryFloor <= maximumBatteryFloor &&
           std::isfinite(policy.maximumBatteryClosedSeconds) &&
           policy.maximumBatteryClosedSeconds >= minimumBatteryClosedSeconds &&
           policy.maximumBatteryClosedSeconds <= maximumBatteryClosedSeconds;
}

bool onBatteryWithLidClosed(const ClosedLidEnvironment& environment) {
    // lidClosed == true is false when the lid state is absent, so an unknown lid never starts a
    // battery stretch.
    return environment.powerSource == ClosedLidPowerSource::battery && environment.lidClosed == true;
}
} // namespace

ClosedLidGovernor::ClosedLidGovernor() : m_generation(UUID::random()) {}

std::optional<ClosedLidStopReason> ClosedLidGovernor::veto(const ClosedLidEnvironment& environment,
                                                           const ClosedLidPolicy& policy) {
    // The first rule that matches decides. The lid being closed never forbids anything by itself.
    if (environment.powerSource == ClosedLidPowerSource::unknown ||
        environment.thermal == ClosedLidThermal::unknown || !environment.lidClosed)
        return ClosedLidStopReason::telemetryUnavailable;
    if (environment.thermal == ClosedLidThermal::serious || environment.thermal == ClosedLidThermal::critical)
        return ClosedLidStopReason::thermal;
    // Example: on battery at 15% with a floor of 20 and acOnly set, the answer is lowBattery,
    // because that rule comes before requiresAC. A percent such as 120 counts as missing
    // telemetry.
    if (environment.powerSource == ClosedLidPowerSource::battery) {
        const auto percent = environment.batteryPercent;
        if (!percent || *percent < 0 || *percent > 100)
            return ClosedLidStopReason::telemetryUnavailable;
        if (*percent < policy.batteryFloor)
            return ClosedLidStopReason::lowBattery;
        if (policy.acOnly)
            return ClosedLidStopReason::requiresAC;
    }
    // Low power mode vetoes on a power adapter too, unless the policy overrides it.
    if (environment.lowPowerMode && !policy.overrideLowPower)
        return ClosedLidStopReason::lowPowerMode;
    return std::nullopt;
}

UUID ClosedLidGovernor::begin(const UUID& owner, const ClosedLidPolicy& policy,
                              const ClosedLidEnvironment& environment, double now) {
    // The checks run in this order, so a second begin is alreadyActive even with an invalid
    // policy. Only a veto, not a bad policy or clock, is recorded in m_lastStop.
    if (m_lease)
        throw ClosedLidError::alreadyActive();
    if (!isValid(policy))
        throw ClosedLidError::invalidPolicy();
    if (!std::isfinite(now) || now < 0)
        throw ClosedLidError::unsafe(ClosedLidStopReason::invalidClock);
    if (const auto reason = veto(environment, policy)) {
        m_lastStop = *reason;
        throw ClosedLidError::unsafe(*reason);
    }

    ClosedLidLease lease;
    lease.id = UUID::random();
    lease.owner = owner;
    lease.expiry = now + leaseSeconds;
    lease.lastObserved = now;
    if (onBatteryWithLidClosed(environment))
        lease.batteryClosedSince = now;
    lease.policy = policy;
    m_lease = lease;
    // A successful begin clears the stop reason left by an earlier lease or veto.
    m_lastStop.reset();
    return lease.id;
}

std::optional<ClosedLidStop> ClosedLidGovernor::reconcile(const ClosedLidEnvironment& environment,
                                                          double now) {
    if (!m_lease)
        return std::nullopt;
    ClosedLidLease& lease = *m_lease;

    std::optional<ClosedLidStopReason> reason;
    // A clock earlier than the last accepted reading ends the lease; an equal time is allowed.
    if (!std::isfinite(now) || now < lease.lastObserved)
        reason = ClosedLidStopReason::invalidClock;
    else if (now >= lease.expiry)
        reason = ClosedLidStopReason::leaseExpired;
    else if (const auto vetoed = veto(environment, lease.policy))
        reason = vetoed;
    else if (!onBatteryWithLidClosed(environment)) {
        // A single reading on a power adapter or with the lid open ends the stretch.
        lease.batteryClosedSince.reset();
        lease.lastObserved = now;
        return std::nullopt;
    } else {
        // The stretch starts at its first battery-and-closed reading. Example: limit 600 s, start
        // 100, now 700 gives 600 <= 600, so the lease stops with batteryTimeLimit.
        const double start = lease.batteryClosedSince.value_or(now);
        lease.batteryClosedSince = start;
        if (lease.policy.maximumBatteryClosedSeconds <= now - start)
            reason = ClosedLidStopReason::batteryTimeLimit;
        else {
            lease.lastObserved = now;
            return std::nullopt;
        }
    }
    // lastObserved is not advanced on a stop, since stop() discards the lease.
    return stop(*reason, environment);
}

std::optional<ClosedLidStop> ClosedLidGovernor::heartbeat(const UUID& owner, const UUID& id,
                                                          const ClosedLidEnvironment& environment,
                                                          double now) {
    // An id that no longer matches, for instance after a stop, is missingLease before ownership is
    // checked.
    if (!m_lease || m_lease->id != id)
        throw ClosedLidError::missingLease();
    if (m_lease->owner != owner)
        throw ClosedLidError::notLeaseOwner();
    // The reading is judged against the old expiry before renewal, so a late heartbeat ends the
    // lease as leaseExpired.
    if (auto ended = reconcile(environment, now))
        return ended;
    // Renewal counts from this heartbeat's time, not from the previous expiry.
    m_lease->expiry = now + leaseSeconds;
    return std::nullopt;
}

std::optional<ClosedLidStop> ClosedLidGovernor::stop(ClosedLidStopReason reason,
                                                     const ClosedLidEnvironment& environment) {
    // With no lease this returns nothing and leaves m_lastStop unchanged.
    if (!m_lease)
        return std::nullopt;
    m_lease.reset();
    m_lastStop = reason;
    // The lid is reported as closed only when the reading says so; an unknown lid counts as open.
    return ClosedLidStop{reason, environment.lidClosed == true};
}

std::optional<ClosedLidStop> ClosedLidGovernor::disconnected(const UUID& owner,
                                                             const ClosedLidEnvironment& environment) {
    // A disconnect from any connection but the owner, or with no lease, changes nothing.
    if (!m_lease || m_lease->owner != owner)
        return std::nullopt;
    return stop(ClosedLidStopReason::disconnected, environment);
}

} // namespace oculant

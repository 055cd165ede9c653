/*
 * Tests ClosedLidGovernor, which holds at most one closed-lid lease and ends it on a safety rule,
 * expiry, the battery time limit, a bad clock, a stop or the owner's disconnect. begin checks the
 * policy, clock and environment, then creates a lease that expires 90 seconds after the begin
 * time. An owner's heartbeat renews that expiry, while reconcile only re-checks and records the
 * time. Each ending records a lastStop reason and returns a ClosedLidStop whose flag is true only
 * when the lid read closed. Times are plain seconds passed in by each call, so the tests drive the
 * clock directly.
 */
#include "OculantCore/ClosedLid/Service/ClosedLidError.h"
#include "OculantCore/ClosedLid/Service/ClosedLidGovernor.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace oculant;

namespace {

const UUID owner = *UUID::parse("11111111-2222-4333-8444-555555555555");
const UUID stranger = *UUID::parse("99999999-2222-4333-8444-555555555555");
// Policy fields in order: battery floor percent, battery-closed time limit in seconds, AC only,
// and the low-power override. 20 and 3600 lie inside the accepted ranges.
const ClosedLidPolicy policy{20, 3600, false, false};
constexpr double notANumber = std::numeric_limits<double>::quiet_NaN();
constexpr double infinity = std::numeric_limits<double>::infinity();

// Defaults pass every rule: 80 percent, low power off, nominal thermal, lid closed.
ClosedLidEnvironment onAC(std::optional<bool> lidClosed = true) {
    return {ClosedLidPowerSource::ac, 80, false, ClosedLidThermal::nominal, lidClosed};
}
ClosedLidEnvironment onBattery(std::int64_t percent = 80, std::optional<bool> lidClosed = true) {
    return {ClosedLidPowerSource::battery, percent, false, ClosedLidThermal::nominal, lidClosed};
}

// The error `begin` throws, or nothing when it grants the lease.
std::optional<ClosedLidError> beginError(ClosedLidGovernor& governor, const ClosedLidPolicy& p,
                                         const ClosedLidEnvironment& environment, double now = 0) {
    try {
        governor.begin(owner, p, environment, now);
        return std::nullopt;
    } catch (const ClosedLidError& error) {
        return error;
    }
}

// The fallback return only lets the function return a value after recording that no error was
// thrown.
ClosedLidError heartbeatError(ClosedLidGovernor& governor, const UUID& who, const UUID& id, double now) {
    try {
        governor.heartbeat(who, id, onAC(), now);
    } catch (const ClosedLidError& error) {
        return error;
    }
    ADD_FAILURE() << "heartbeat did not throw";
    return ClosedLidError::alreadyActive();
}

} // namespace

TEST(ClosedLidGovernor, SafetyRulesInOrder) {
    auto env = [](ClosedLidPowerSource source, std::optional<std::int64_t> percent, bool lowPower,
                  ClosedLidThermal thermal, std::optional<bool> lid) {
        return ClosedLidEnvironment{source, percent, lowPower, thermal, lid};
    };
    using S = ClosedLidPowerSource;
    using T = ClosedLidThermal;
    using R = ClosedLidStopReason;
    const ClosedLidPolicy floor50{50, 3600, false, false};
    const ClosedLidPolicy acOnly{20, 3600, true, false};
    const ClosedLidPolicy lowPowerOK{20, 3600, false, true};
    // A battery exactly at the floor passes and one below fails (50 against 49). On battery, a
    // percent outside 0 to 100 or absent counts as missing telemetry, while on an adapter the
    // percent and acOnly are ignored. Serious or critical heat is reported before low battery, and
    // acOnly before low power mode.
    const std::vector<std::tuple<const char*, ClosedLidPolicy, ClosedLidEnvironment, std::optional<R>>>
        cases = {
            {"battery at the floor", floor50, env(S::battery, 50, false, T::nominal, true), std::nullopt},
            {"battery below the floor", floor50, env(S::battery, 49, false, T::nominal, true), R::lowBattery},
            {"battery over 100", floor50, env(S::battery, 150, false, T::nominal, true),
             R::telemetryUnavailable},
            {"battery negative", floor50, env(S::battery, -1, false, T::nominal, true),
             R::telemetryUnavailable},
            {"battery unknown", floor50, env(S::battery, std::nullopt, false, T::nominal, true),
             R::telemetryUnavailable},
            {"battery with acOnly", acOnly, env(S::battery, 90, false, T::nominal, true), R::requiresAC},
            {"adapter ignores battery", floor50, env(S::ac, 2, false, T::nominal, true), std::nullopt},
            {"adapter ignores acOnly", acOnly, env(S::ac, std::nullopt, false, T::nominal, false),
             std::nullopt},
            {"fair passes", policy, env(S::ac, 80, false, T::fair, true), std::nullopt},
            {"serious on adapter", policy, env(S::ac, 80, false, T::serious, true), R::thermal},
            {"critical before battery", floor50, env(S::battery, 5, false, T::critical, true), R::thermal},
            {"thermal unknown", policy, env(S::ac, 80, false, T::unknown, true), R::telemetryUnavailable},
            {"source unknown", policy, env(S::unknown, 80, false, T::nominal, true), R::telemetryUnavailable},
            {"lid unreadable", policy, env(S::ac, 80, false, T::nominal, std::nullopt),
             R::telemetryUnavailable},
            {"lid open on battery", policy, env(S::battery, 80, false, T::nominal, false), std::nullopt},
            {"low power on adapter", policy, env(S::ac, 80, true, T::nominal, true), R::lowPowerMode},
            {"low power overridden", lowPowerOK, env(S::battery, 80, true, T::nominal, true), std::nullopt},
            {"acOnly before low power", acOnly, env(S::battery, 80, true, T::nominal, true), R::requiresAC},
        };
    for (const auto& [name, p, environment, expected] : cases) {
        // At begin, a veto is thrown and recorded.
        ClosedLidGovernor governor;
        // Beginning at time 10 passes the clock check, so only the environment can veto.
        const auto error = beginError(governor, p, environment, 10);
        if (expected) {
            EXPECT_EQ(error, ClosedLidError::unsafe(*expected)) << name;
            EXPECT_EQ(governor.lastStop(), expected) << name;
            EXPECT_FALSE(governor.lease()) << name;
        } else {
            EXPECT_FALSE(error) << name;
        }

        // During a lease, the same rules end it.
        ClosedLidGovernor running;
        // The lease starts from a passing environment. reconcile at 20, well inside the 90-second
        // expiry, then applies the case's environment, so the same rule must end it.
        running.begin(owner, p, onAC(), 10);
        const auto stop = running.reconcile(environment, 20);
        EXPECT_EQ(stop ? std::optional(stop->reason) : std::nullopt, expected) << name;
        EXPECT_EQ(running.lease().has_value(), !expected) << name;
    }
}

TEST(ClosedLidGovernor, BeginRefusals) {
    ClosedLidGovernor governor;
    // Refused policies: floor 9 or 101, a time limit of 59.9 or 86400.1, or a non-finite limit.
    // None of them records a stop reason.
    const ClosedLidPolicy bad[] = {
        {9, 3600, false, false},     {101, 3600, false, false},    {20, 59.9, false, false},
        {20, 86400.1, false, false}, {20, infinity, false, false}, {20, notANumber, false, false},
    };
    for (const auto& p : bad)
        EXPECT_EQ(beginError(governor, p, onAC()), ClosedLidError::invalidPolicy()) << p.batteryFloor;
    EXPECT_FALSE(governor.lastStop());

    // A veto is recorded; a bad clock is refused without touching the recorded reason.
    EXPECT_EQ(beginError(governor, policy, onBattery(5)),
              ClosedLidError::unsafe(ClosedLidStopReason::lowBattery));
    // Negative, NaN and infinite clocks are refused with an invalidClock error, while lastStop
    // keeps lowBattery from the earlier veto.
    for (const double now : {-1.0, notANumber, infinity}) {
        EXPECT_EQ(beginError(governor, policy, onAC(), now),
                  ClosedLidError::unsafe(ClosedLidStopReason::invalidClock));
        EXPECT_EQ(governor.lastStop(), ClosedLidStopReason::lowBattery);
    }

    // The valid extremes pass, and a second begin is refused even for the same owner.
    for (const auto& p : {ClosedLidPolicy{10, 60, false, false}, ClosedLidPolicy{100, 86400, true, true}}) {
        ClosedLidGovernor fresh;
        EXPECT_FALSE(beginError(fresh, p, onAC()));
        EXPECT_EQ(beginError(fresh, p, onAC()), ClosedLidError::alreadyActive());
    }
}

TEST(ClosedLidGovernor, BeginMakesTheLease) {
    ClosedLidGovernor governor;
    beginError(governor, policy, onBattery(5));
    ASSERT_TRUE(governor.lastStop());

    const UUID id = governor.begin(owner, policy, onBattery(), 100);
    ASSERT_TRUE(governor.lease());
    const ClosedLidLease lease = *governor.lease();
    EXPECT_EQ(lease.id, id);
    EXPECT_EQ(lease.owner, owner);
    // Expiry is the begin time plus 90: 100 + 90 = 190. On battery with the lid closed, the
    // battery stretch starts at the begin time.
    EXPECT_EQ(lease.expiry, 190);
    EXPECT_EQ(lease.lastObserved, 100);
    EXPECT_EQ(lease.batteryClosedSince, 100);
    EXPECT_EQ(lease.policy, policy);
    EXPECT_FALSE(governor.lastStop()); // cleared when a lease begins

    // No stretch begins on an adapter or with the lid open.
    for (const auto& environment : {onAC(), onBattery(80, false)}) {
        ClosedLidGovernor other;
        other.begin(owner, policy, environment, 0);
        EXPECT_FALSE(other.lease()->batteryClosedSince);
        EXPECT_NE(other.lease()->id, id);
        // Each begin yields a new lease id and a new generation.
        EXPECT_NE(other.generation(), governor.generation());
    }
}

TEST(ClosedLidGovernor, ExpiryAndClockChecks) {
    {
        // Expiry at exactly 90 s comes before the safety rules, and reconcile never renews.
        ClosedLidGovernor governor;
        governor.begin(owner, policy, onAC(), 0);
        // Reconcile at 50 records the observation but leaves expiry at 0 + 90.
        EXPECT_FALSE(governor.reconcile(onAC(), 50));
        EXPECT_EQ(governor.lease()->lastObserved, 50);
        EXPECT_EQ(governor.lease()->expiry, 90);
        ClosedLidEnvironment hot = onAC();
        hot.thermal = ClosedLidThermal::critical;
        // At 90 expiry wins over the critical reading, and the lid is closed, so the stop asks for
        // sleep.
        EXPECT_EQ(governor.reconcile(hot, 90), (ClosedLidStop{ClosedLidStopReason::leaseExpired, true}));
        EXPECT_FALSE(governor.lease());
        EXPECT_EQ(governor.lastStop(), ClosedLidStopReason::leaseExpired);
        EXPECT_FALSE(governor.reconcile(hot, 91)); // no lease: nothing changes
    }
    {
        ClosedLidGovernor governor;
        governor.begin(owner, policy, onAC(), 0);
        ClosedLidEnvironment hot = onAC(false);
        hot.thermal = ClosedLidThermal::serious;
        // Just before expiry the thermal rule ends the lease instead, and with the lid open no
        // sleep is asked.
        EXPECT_EQ(governor.reconcile(hot, 89.999), (ClosedLidStop{ClosedLidStopReason::thermal, false}));
    }
    // 9.999 is earlier than the observation recorded at 10, so it counts as a clock going
    // backwards.
    for (const double now : {9.999, notANumber, infinity, -infinity}) {
        // An earlier or unusable clock ends the lease, through reconcile or a heartbeat alike.
        for (const bool viaHeartbeat : {false, true}) {
            ClosedLidGovernor governor;
            const UUID id = governor.begin(owner, policy, onAC(), 0);
            governor.reconcile(onAC(), 10);
            const auto stop =
                viaHeartbeat ? governor.heartbeat(owner, id, onAC(), now) : governor.reconcile(onAC(), now);
            EXPECT_EQ(stop, (ClosedLidStop{ClosedLidStopReason::invalidClock, true})) << now;
            EXPECT_EQ(governor.lastStop(), ClosedLidStopReason::invalidClock);
        }
    }
}

TEST(ClosedLidGovernor, BatteryClosedStretchRestartsAndEnds) {
    ClosedLidGovernor governor;
    const ClosedLidPolicy oneMinute{20, 60, false, false};
    // With a 60-second limit the stretch must run unbroken: restarted at 50, it ends at 110, not
    // 109.
    const UUID id = governor.begin(owner, oneMinute, onBattery(), 0);
    EXPECT_EQ(governor.lease()->batteryClosedSince, 0);

    EXPECT_FALSE(governor.heartbeat(owner, id, onBattery(), 30));
    EXPECT_EQ(governor.lease()->batteryClosedSince, 0);
    EXPECT_FALSE(governor.heartbeat(owner, id, onAC(), 40)); // a single adapter reading ends the stretch
    EXPECT_FALSE(governor.lease()->batteryClosedSince);
    EXPECT_FALSE(governor.heartbeat(owner, id, onBattery(), 50));
    EXPECT_EQ(governor.lease()->batteryClosedSince, 50);
    EXPECT_FALSE(governor.heartbeat(owner, id, onBattery(), 100));
    EXPECT_FALSE(governor.reconcile(onBattery(), 109));
    EXPECT_EQ(governor.reconcile(onBattery(), 110),
              (ClosedLidStop{ClosedLidStopReason::batteryTimeLimit, true}));
    EXPECT_FALSE(governor.lease());
    EXPECT_EQ(governor.lastStop(), ClosedLidStopReason::batteryTimeLimit);

    // Opening the lid also restarts the count: 59 s closed, open, 59 s closed keeps the lease.
    ClosedLidGovernor lid;
    // The stretch from 0 breaks at 60 when the lid opens and restarts at 61, so the limit is
    // reached at 61 + 60 = 121.
    const UUID other = lid.begin(owner, oneMinute, onBattery(), 0);
    EXPECT_FALSE(lid.heartbeat(owner, other, onBattery(), 59));
    EXPECT_FALSE(lid.heartbeat(owner, other, onBattery(80, false), 60));
    EXPECT_FALSE(lid.heartbeat(owner, other, onBattery(), 61));
    EXPECT_FALSE(lid.heartbeat(owner, other, onBattery(), 120));
    EXPECT_EQ(lid.heartbeat(owner, other, onBattery(), 121),
              (ClosedLidStop{ClosedLidStopReason::batteryTimeLimit, true}));
}

TEST(ClosedLidGovernor, HeartbeatRenewsOnlyTheOwnersLease) {
    ClosedLidGovernor governor;
    // Without a lease any id is missing. With one, a wrong id is missingLease whoever sends it,
    // and only the right id from another owner gives notLeaseOwner.
    EXPECT_EQ(heartbeatError(governor, owner, UUID::random(), 1), ClosedLidError::missingLease());

    const UUID id = governor.begin(owner, policy, onAC(), 0);
    EXPECT_EQ(heartbeatError(governor, owner, UUID::random(), 1), ClosedLidError::missingLease());
    EXPECT_EQ(heartbeatError(governor, stranger, UUID::random(), 1), ClosedLidError::missingLease());
    EXPECT_EQ(heartbeatError(governor, stranger, id, 1), ClosedLidError::notLeaseOwner());
    EXPECT_EQ(governor.lease()->lastObserved, 0); // refusals change nothing
    EXPECT_EQ(governor.lease()->expiry, 90);

    // An on-time heartbeat at 80 moves the expiry to 80 + 90 = 170.
    EXPECT_FALSE(governor.heartbeat(owner, id, onAC(), 80));
    EXPECT_EQ(governor.lease()->expiry, 170);
    EXPECT_EQ(governor.lease()->lastObserved, 80);
    EXPECT_FALSE(governor.reconcile(onAC(), 169.5));

    // A heartbeat that arrives too late ends the lease instead of renewing it.
    EXPECT_EQ(governor.heartbeat(owner, id, onAC(false), 170),
              (ClosedLidStop{ClosedLidStopReason::leaseExpired, false}));
    // After the late heartbeat the lease is gone, so its id is now missing.
    EXPECT_FALSE(governor.lease());
    EXPECT_EQ(heartbeatError(governor, owner, id, 171), ClosedLidError::missingLease());
}

TEST(ClosedLidGovernor, StopAndDisconnect) {
    ClosedLidGovernor governor;
    // stop with no lease returns nothing and records no reason.
    EXPECT_FALSE(governor.stop(ClosedLidStopReason::disabled, onAC()));
    EXPECT_FALSE(governor.lastStop());

    governor.begin(owner, policy, onAC(), 0);
    EXPECT_EQ(governor.stop(ClosedLidStopReason::disabled, onAC(false)),
              (ClosedLidStop{ClosedLidStopReason::disabled, false}));
    EXPECT_EQ(governor.lastStop(), ClosedLidStopReason::disabled);
    // A second stop finds no lease, so it returns nothing and does not overwrite lastStop.
    EXPECT_FALSE(governor.stop(ClosedLidStopReason::leaseExpired, onAC())); // keeps the last reason
    EXPECT_EQ(governor.lastStop(), ClosedLidStopReason::disabled);

    // A stop for an unreadable lid never asks for sleep.
    governor.begin(owner, policy, onAC(), 0);
    EXPECT_EQ(governor.reconcile(onAC(std::nullopt), 1),
              (ClosedLidStop{ClosedLidStopReason::telemetryUnavailable, false}));

    governor.begin(owner, policy, onAC(), 0);
    // A disconnect from anyone but the owner is ignored, leaving the lease and lastStop untouched.
    EXPECT_FALSE(governor.disconnected(stranger, onAC()));
    EXPECT_TRUE(governor.lease());
    EXPECT_EQ(governor.lastStop(), std::nullopt);
    // The owner's disconnect ends the lease and asks for sleep because the lid reads closed.
    EXPECT_EQ(governor.disconnected(owner, onAC(true)),
              (ClosedLidStop{ClosedLidStopReason::disconnected, true}));
    EXPECT_FALSE(governor.lease());
    EXPECT_FALSE(governor.disconnected(owner, onAC()));
    EXPECT_EQ(governor.lastStop(), ClosedLidStopReason::disconnected);
}

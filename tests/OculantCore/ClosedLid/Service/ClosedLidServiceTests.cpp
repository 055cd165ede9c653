#include "OculantCore/ClosedLid/Power/ClosedLidPowerError.h"
#include "OculantCore/ClosedLid/Service/ClosedLidService.h"
#include "OculantCore/ClosedLid/Session/ClosedLidSessionGuard.h"
#include "OculantCore/ClosedLid/Power/NativeClosedLidPower.h"
#include "OculantCore/ClosedLid/Power/SerialPowerDriver.h"
#include "OculantCore/ClosedLid/Power/SudoPowerRunner.h"
#include "OculantPlatform/Foundation/Files.h"
#include "OculantCore/Processes/ProcessError.h"
#include "OculantPlatform/Processes/ProcessStartTime.h"
#include "support/FakeClosedLidPower.h"

#include "OculantCore/ClosedLid/ClosedLidTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstdlib>
#include <future>
#include <mutex>
#include <unistd.h>

using namespace oculant;
using test::SimulatedMac;

namespace {

const ClosedLidPolicy servicePolicy{20, 3600, false, false};

HelperRequest request(HelperAction action, std::optional<UUID> leaseID = std::nullopt,
                      std::optional<ClosedLidPolicy> withPolicy = std::nullopt) {
    return HelperRequest{action, leaseID, withPolicy, HelperIdentity::protocolVersion};
}

// Between the session guard and the driver: can hold power commands at their start until the
// test lets them go, and runs a probe before each sleep request.
class GatedPower final : public ClosedLidPowerControlling {
  public:
    explicit GatedPower(std::shared_ptr<ClosedLidPowerControlling> inner) : m_inner(std::move(inner)) {}

    std::function<void()> beforeSleep;

    void hold() {
        std::lock_guard lock(m_mutex);
        m_held = true;
    }
    void release() {
        std::lock_guard lock(m_mutex);
        m_held = false;
        m_changed.notify_all();
    }
    // Waits until a command waits at the gate.
    bool waitForHeldCommand() {
        std::unique_lock lock(m_mutex);
        return m_changed.wait_for(lock, std::chrono::seconds(30), [&] { return m_waiting > 0; });
    }

    ClosedLidReadback setSleepDisabled(bool disabled, std::stop_token stop = {}) override {
        {
            std::unique_lock lock(m_mutex);
            ++m_waiting;
            m_changed.notify_all();
            m_changed.wait(lock, [&] { return !m_held; });
            --m_waiting;
        }
        return m_inner->setSleepDisabled(disabled, std::move(stop));
    }
    ClosedLidReadback readback() override { return m_inner->readback(); }
    void sleep(std::stop_token stop = {}) override {
        if (beforeSleep)
            beforeSleep();
        m_inner->sleep(std::move(stop));
    }

  private:
    std::shared_ptr<ClosedLidPowerControlling> m_inner;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_held = false;
    int m_waiting = 0;
};

// The application's closed-lid stack on an initialised simulated Mac: the service over the
// session guard over the sudo driver, with a manual service clock and wall clock. The watchdog
// launcher only counts.
// The store of `directory`, whose heartbeat and marker writes fail for lack of space while `full`
// is true.
ClosedLidMarkerStore storeOnDisk(const std::filesystem::path& directory, const std::atomic<bool>& full) {
    ClosedLidMarkerStore store = ClosedLidMarkerStore::inDirectory(directory);
    store.heartbeatWriter = [&full](const std::filesystem::path& path, std::string_view text) {
        if (full)
            throw FileError(FileError::Kind::system, ENOSPC, "Write heartbeat: No space left on device");
        writeFileAtomically(path, text);
    };
    store.markerWriter = [&full](const std::filesystem::path& path, std::string_view text) {
        if (full)
            throw FileError(FileError::Kind::system, ENOSPC, "Write marker: No space left on device");
        writeFileAtomically(path, text);
    };
    return store;
}

// The simulated sudo as the service runs it, given time enough on a loaded machine: these tests
// are about the session, not about a power command's time-out.
std::shared_ptr<SudoPowerRunner> patientRunner(SimulatedRoot root) {
    auto runner = std::make_shared<SudoPowerRunner>(std::move(root));
    runner->deadline = 30;
    return runner;
}

struct ServiceFixture {
    SimulatedMac mac;
    std::atomic<bool> diskFull{false};
    ClosedLidMarkerStore store = storeOnDisk(mac.stateDirectory(), diskFull);
    std::shared_ptr<GatedPower> gate = std::make_shared<GatedPower>(std::make_shared<SerialPowerDriver>(
        patientRunner(mac.simulatedRoot()), SystemClosedLidPowerReader::readback(mac.simulatedRoot())));
    std::atomic<double> clock{0};
    std::atomic<double> wall{800'000'000};
    std::atomic<int> launches{0};
    std::shared_ptr<ClosedLidSessionGuard> guard = std::make_shared<ClosedLidSessionGuard>(
        gate, store, static_cast<std::int32_t>(::getpid()),
        [](std::int32_t pid) { return ProcessStartTime::micros(pid); }, [this] { return Date{wall.load()}; },
        [this](const ClosedLidWatchdogLaunch&) { ++launches; });
    ClosedLidService service{guard, SystemClosedLidPowerReader::environment(mac.simulatedRoot()),
                             [this] { return clock.load(); }, "local-sudo",
                             [guard = guard] { return guard->beat(); }};
    const UUID owner = UUID::random();

    ServiceFixture(bool withRule = true) {
        if (withRule)
            mac.set({"sudo-rule", "install"});
    }

    HelperReply send(const HelperRequest& message, std::optional<UUID> from = std::nullopt) {
        service.start();
        return service.handle(message, from.value_or(owner));
    }
    void advance(double seconds) {
        clock = clock + seconds;
        wall = wall + seconds;
    }
    ClosedLidReadback sleepSetting() const { return mac.sleepSetting(); }
    std::int64_t sleepRequests() const { return mac.fact("sleep-requests")["count"].get<std::int64_t>(); }
};

void expectRefused(const HelperReply& reply, HelperReplyCode code, std::string_view message) {
    EXPECT_FALSE(reply.ok);
    EXPECT_EQ(reply.code, std::string(rawValue(code)));
    EXPECT_EQ(reply.message, std::string(message));
    ASSERT_TRUE(reply.state);
    EXPECT_EQ(reply.state->buildIdentity, "local-sudo");
}

} // namespace

TEST(ClosedLidService, ASessionFromStatusToDisableAndSleep) {
    ServiceFixture f;
    const auto first = f.send(request(HelperAction::status));
    ASSERT_TRUE(first.ok && first.state);
    EXPECT_TRUE(first.state->ready);
    EXPECT_EQ(first.state->phase, HelperPhase::off);
    EXPECT_FALSE(first.state->leaseID);

    expectRefused(f.send(HelperRequest{HelperAction::status, {}, {}, 2}), HelperReplyCode::protocolMismatch,
                  "Oculant needs a matching update.");
    expectRefused(f.send(request(HelperAction::enable)), HelperReplyCode::invalidRequest,
                  "A closed-lid safety policy is required.");
    expectRefused(f.send(request(HelperAction::heartbeat)), HelperReplyCode::missingLease,
                  "That closed-lid lease has ended. Enable closed-lid again to continue.");

    const auto enabled = f.send(request(HelperAction::enable, {}, servicePolicy));
    ASSERT_TRUE(enabled.ok) << enabled.message.value_or("");
    EXPECT_EQ(enabled.state->phase, HelperPhase::on);
    EXPECT_TRUE(enabled.state->enabled && enabled.state->ready);
    ASSERT_TRUE(enabled.state->leaseID);
    EXPECT_EQ(enabled.state->leaseRemainingSeconds, 90);
    EXPECT_EQ(enabled.state->generation, first.state->generation);
    EXPECT_TRUE(f.sleepSetting().confirmedEnabled());
    EXPECT_TRUE(f.store.read());
    EXPECT_EQ(f.launches, 1);
    const UUID lease = *enabled.state->leaseID;

    // Only a service that is off may enable: the readiness check comes before the lease rules.
    expectRefused(f.send(request(HelperAction::enable, {}, servicePolicy)), HelperReplyCode::notReady,
                  "The helper isn't ready to enable.");
    expectRefused(f.send(request(HelperAction::heartbeat, lease), UUID::random()), HelperReplyCode::notLeaseOwner,
                  "That closed-lid lease belongs to a different app connection.");
    expectRefused(f.send(request(HelperAction::disable, lease), UUID::random()), HelperReplyCode::notLeaseOwner,
                  "That closed-lid lease belongs to a different app connection.");
    f.service.disconnected(UUID::random()); // not the holder: nothing happens

    // A heartbeat renews the lease and runs a tick, whose heartbeat action beats the guard.
    f.advance(20);
    const auto renewed = f.send(request(HelperAction::heartbeat, lease));
    EXPECT_TRUE(renewed.ok) << renewed.message.value_or("");
    EXPECT_EQ(renewed.state->leaseRemainingSeconds, 90);
    EXPECT_EQ(f.store.readHeartbeat(),
              ClosedLidMarkerStore::heartbeatLine(f.store.read()->generation, 2, Date{f.wall.load()}));

    // The stored setting drifted: the next tick asserts it again.
    f.mac.set({"sleep-disabled", "true", "false"});
    f.service.tick();
    EXPECT_TRUE(f.sleepSetting().confirmedEnabled());
    EXPECT_EQ(f.send(request(HelperAction::status)).state->phase, HelperPhase::on);

    const auto disabled = f.send(request(HelperAction::disable, lease));
    EXPECT_TRUE(disabled.ok) << disabled.message.value_or("");
    EXPECT_EQ(disabled.state->phase, HelperPhase::off);
    EXPECT_FALSE(disabled.state->leaseID);
    EXPECT_EQ(disabled.state->stopReason, ClosedLidStopReason::disabled);
    EXPECT_TRUE(f.sleepSetting().confirmedDisabled());
    EXPECT_FALSE(f.store.read());
    EXPECT_FALSE(f.store.readHeartbeat());
    EXPECT_EQ(f.sleepRequests(), 0) << "the lid is open";

    // Sleep without a lease still turns sleep on and then asks the machine to sleep.
    const auto slept = f.send(request(HelperAction::sleep));
    EXPECT_TRUE(slept.ok);
    EXPECT_EQ(slept.state->phase, HelperPhase::off);
    EXPECT_EQ(f.sleepRequests(), 1);
}

TEST(ClosedLidService, AnUnrenewedLeaseExpiresAndTheClosedLidSleeps) {
    ServiceFixture f;
    std::vector<HelperPhase> phasesAtSleep;
    f.gate->beforeSleep = [&] {
        phasesAtSleep.push_back(f.service.handle(request(HelperAction::status), f.owner).state->phase);
    };
    const auto enabled = f.send(request(HelperAction::enable, {}, servicePolicy));
    ASSERT_TRUE(enabled.ok) << enabled.message.value_or("");
    f.mac.set({"lid", "closed"});

    f.advance(89.9);
    f.service.tick();
    EXPECT_EQ(f.send(request(HelperAction::status)).state->phase, HelperPhase::on);
    f.advance(0.1);
    f.service.tick();

    const auto after = f.send(request(HelperAction::status));
    EXPECT_EQ(after.state->phase, HelperPhase::off);
    EXPECT_FALSE(after.state->leaseID);
    EXPECT_EQ(after.state->stopReason, ClosedLidStopReason::leaseExpired);
    EXPECT_EQ(phasesAtSleep, std::vector<HelperPhase>{HelperPhase::sleeping});
    EXPECT_EQ(f.sleepRequests(), 1);
    EXPECT_TRUE(f.sleepSetting().confirmedDisabled());
    EXPECT_FALSE(f.store.read());

    // The client's late heartbeat finds no lease.
    expectRefused(f.send(request(HelperAction::heartbeat, enabled.state->leaseID)), HelperReplyCode::missingLease,
                  "That closed-lid lease has ended. Enable closed-lid again to continue.");
}

TEST(ClosedLidService, ADisableSupersedesARunningEnableAndIsBusyDuringAReset) {
    ServiceFixture f;
    ASSERT_TRUE(f.send(request(HelperAction::status)).ok);

    // The enable's command is held at its start; a disable overtakes it.
    f.gate->hold();
    auto enabling = std::async(std::launch::async, [&] { return f.send(request(HelperAction::enable, {}, servicePolicy)); });
    ASSERT_TRUE(f.gate->waitForHeldCommand());
    EXPECT_EQ(f.send(request(HelperAction::status)).state->phase, HelperPhase::enabling);
    auto disabling = std::async(std::launch::async, [&] { return f.send(request(HelperAction::disable)); });
    ASSERT_TRUE(test::waitFor(
        [&] { return f.service.handle(request(HelperAction::status), f.owner).state->phase == HelperPhase::disabling; },
        30));
    // A second disable while the reset runs is refused.
    expectRefused(f.send(request(HelperAction::disable)), HelperReplyCode::busy,
                  "The helper is finishing a power operation.");
    f.gate->release();

    const auto enable = enabling.get();
    EXPECT_FALSE(enable.ok);
    EXPECT_EQ(enable.code, "superseded");
    const auto disable = disabling.get();
    EXPECT_TRUE(disable.ok) << disable.message.value_or("");
    EXPECT_EQ(disable.state->phase, HelperPhase::off);
    EXPECT_TRUE(f.sleepSetting().confirmedDisabled());
    EXPECT_FALSE(f.store.read());
}

TEST(ClosedLidService, RetriesForPermissionUntilTheRuleIsInPlace) {
    ServiceFixture f(false);
    const std::string denied = "Closed-lid permission isn't available. Set it up again to continue.";
    const auto first = f.send(request(HelperAction::status));
    EXPECT_TRUE(first.ok) << "a status reply is ok even when failed";
    EXPECT_EQ(first.state->phase, HelperPhase::failed);
    EXPECT_EQ(first.state->message, denied);
    EXPECT_FALSE(first.state->ready);
    EXPECT_TRUE(f.service.isRetryingForPermission());
    expectRefused(f.send(request(HelperAction::enable, {}, servicePolicy)), HelperReplyCode::notReady,
                  denied);
    expectRefused(f.send(request(HelperAction::disable)), HelperReplyCode::powerFailure, denied);

    f.service.tick();
    EXPECT_TRUE(f.service.isRetryingForPermission());

    f.mac.set({"sudo-rule", "install"});
    f.service.tick();
    EXPECT_FALSE(f.service.isRetryingForPermission());
    const auto ready = f.send(request(HelperAction::status));
    EXPECT_EQ(ready.state->phase, HelperPhase::off);
    EXPECT_TRUE(ready.state->ready);
    EXPECT_FALSE(ready.state->message);
    EXPECT_TRUE(f.send(request(HelperAction::enable, {}, servicePolicy)).ok);
}

// The permission is set up while a tick's retry of the start-up restore waits for its command:
// the retry asked for then ends only with that tick, once the earlier run's session is over
// (sleep on, its marker gone), and is not told a restore still under way.
TEST(ClosedLidService, ARetryForPermissionWaitsForTheTickUnderWay) {
    ServiceFixture f(false);
    // An earlier run's marker: its process id names this process now, started at another time.
    const UUID earlier = UUID::random();
    f.store.write({static_cast<std::int32_t>(::getpid()), 1, earlier, Date{799'000'000}});
    f.store.writeHeartbeat(earlier, 7, Date{799'000'000});
    f.mac.set({"sleep-disabled", "true"});
    f.service.start();
    ASSERT_TRUE(f.service.isRetryingForPermission());
    ASSERT_TRUE(f.store.read());

    f.gate->hold();
    auto ticking = std::async(std::launch::async, [&] { f.service.tick(); });
    ASSERT_TRUE(f.gate->waitForHeldCommand());
    f.mac.set({"sudo-rule", "install"});
    auto retrying = std::async(std::launch::async, [&] {
        f.service.retryForPermission();
        return std::pair{std::filesystem::exists(f.store.file), f.sleepSetting()};
    });
    EXPECT_EQ(retrying.wait_for(std::chrono::milliseconds(200)), std::future_status::timeout)
        << "the retry did not wait for the tick under way";
    f.gate->release();
    ticking.get();

    const auto [markerStays, setting] = retrying.get();
    EXPECT_FALSE(markerStays);
    EXPECT_TRUE(setting.confirmedDisabled());
    EXPECT_FALSE(f.service.isRetryingForPermission());
    EXPECT_EQ(f.service.outline().phase, HelperPhase::off);
    EXPECT_EQ(f.guard->recovery().kind, ClosedLidSessionGuard::Recovery::Kind::reverted);
}

TEST(ClosedLidService, ANotStartedServiceIsNotReady) {
    ServiceFixture f;
    f.service.tick(); // before start: nothing
    const auto reply = f.service.handle(request(HelperAction::enable, {}, servicePolicy), f.owner);
    expectRefused(reply, HelperReplyCode::notReady, "The helper isn't ready to enable.");
    EXPECT_EQ(reply.state->phase, HelperPhase::starting);
    expectRefused(f.service.handle(request(HelperAction::disable), f.owner), HelperReplyCode::busy,
                  "The helper is finishing a power operation.");
}

// The service answers that its lease ended for `reason`, and sleep reads normal again.
void expectTheLeaseEndedFor(ServiceFixture& f, ClosedLidStopReason reason) {
    const auto status = f.send(request(HelperAction::status));
    ASSERT_TRUE(status.state.has_value());
    EXPECT_EQ(status.state->phase, HelperPhase::off);
    EXPECT_FALSE(status.state->leaseID);
    EXPECT_EQ(status.state->stopReason, reason);
    EXPECT_TRUE(f.sleepSetting().confirmedDisabled());
}

// The disk fills during a session: the heartbeat stops changing, the watchdog turns sleep back on
// and removes the marker, and the lease ends saying the disk was full, not that the application
// stopped responding, also when the marker's removal freed space for the next beat.
TEST(ClosedLidService, ARevertWhileTheDiskIsFullEndsTheLeaseForThatReason) {
    for (const bool spaceFreed : {false, true}) {
        SCOPED_TRACE(spaceFreed ? "the revert freed space" : "the disk stays full");
        ServiceFixture f;
        ASSERT_TRUE(f.send(request(HelperAction::enable, {}, servicePolicy)).ok);
        f.diskFull = true;
        f.advance(10);
        f.service.tick(); // its beat is not written
        f.store.clear(f.store.read()->generation);
        f.mac.set({"sleep-disabled", "false"});
        if (spaceFreed)
            f.diskFull = false;

        f.advance(10); // the next beat is due
        f.service.tick();
        expectTheLeaseEndedFor(f, ClosedLidStopReason::diskFull);
    }
    EXPECT_STREQ(description(ClosedLidStopReason::diskFull),
                 "Closed-lid stopped because the disk was full, so Oculant couldn't show it was still running. "
                 "Enable it again once there's space.");
}

// The marker went while sleep is off and cannot be written again: the tick ends the lease for
// that reason, with sleep turned back on.
TEST(ClosedLidService, ASessionThatCannotBeGuardedAgainEndsWithItsReason) {
    ServiceFixture f;
    const auto enabled = f.send(request(HelperAction::enable, {}, servicePolicy));
    ASSERT_TRUE(enabled.ok) << enabled.message.value_or("");
    std::filesystem::remove(f.store.file);
    f.diskFull = true;

    f.service.tick();
    expectTheLeaseEndedFor(f, ClosedLidStopReason::diskFull);
    EXPECT_EQ(f.launches, 1);

    // With space again, a new session is guarded as before.
    f.diskFull = false;
    ASSERT_TRUE(f.send(request(HelperAction::enable, {}, servicePolicy)).ok);
    std::filesystem::remove(f.store.file);
    f.service.tick();
    EXPECT_TRUE(f.store.read());
    EXPECT_EQ(f.launches, 3);
    EXPECT_EQ(f.send(request(HelperAction::status)).state->phase, HelperPhase::on);
    EXPECT_TRUE(f.sleepSetting().confirmedEnabled());
}

namespace {


} // namespace

// Resets whose command fails and whose reading of the setting afterwards throws as well: each
// still leaves the service failed with the command's failure, as a failed reset whose reading
// worked does, so the next tick retries it, or a disable runs a fresh one; once both work again
// the service is off and ready for closed-lid.
TEST(ClosedLidService, AResetWhoseReadingThrowsStillFailsAndIsRetried) {
    struct Case {
        const char* name;
        int failedResets;
        bool recoverByDisable; // else by a tick
    };
    const Case cases[] = {
        {"once, then a tick", 1, false},
        {"twice, then a tick", 2, false},
        {"once, then a disable", 1, true},
        {"twice, then a disable", 2, true},
    };
    const ClosedLidPowerError commandFailure = ClosedLidPowerError::commandFailed(1);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto power = std::make_shared<test::FailingReadings>();
        ClosedLidService service(power, test::onMainsPower, [] { return 0.0; }, "local-sudo");
        const UUID owner = UUID::random();
        for (int reset = 0; reset < c.failedResets; ++reset)
            power->inner().failNext(commandFailure);
        power->failReadings(c.failedResets);

        // The start-up reset, then each tick's retry, fails and throws what the reading threw.
        EXPECT_THROW(service.start(), ProcessError);
        EXPECT_EQ(service.outline().phase, HelperPhase::failed);
        for (int retry = 1; retry < c.failedResets; ++retry) {
            EXPECT_THROW(service.tick(), ProcessError);
            EXPECT_EQ(service.outline().phase, HelperPhase::failed);
        }

        // The readings work again; the failure is the command's, as after any failed reset.
        const auto failed = service.handle(request(HelperAction::status), owner);
        ASSERT_TRUE(failed.ok && failed.state);
        EXPECT_EQ(failed.state->phase, HelperPhase::failed);
        EXPECT_FALSE(failed.state->ready);
        EXPECT_EQ(failed.state->message, commandFailure.description());
        expectRefused(service.handle(request(HelperAction::enable, {}, servicePolicy), owner),
                      HelperReplyCode::notReady, commandFailure.description());

        if (c.recoverByDisable) {
            const auto disabled = service.handle(request(HelperAction::disable), owner);
            EXPECT_TRUE(disabled.ok) << disabled.message.value_or("");
        } else {
            service.tick();
        }
        const auto ready = service.handle(request(HelperAction::status), owner);
        ASSERT_TRUE(ready.state);
        EXPECT_EQ(ready.state->phase, HelperPhase::off);
        EXPECT_TRUE(ready.state->ready);
        EXPECT_FALSE(ready.state->message);
        const auto enabled = service.handle(request(HelperAction::enable, {}, servicePolicy), owner);
        EXPECT_TRUE(enabled.ok) << enabled.message.value_or("");
        EXPECT_EQ(power->inner().commands().size(), static_cast<std::size_t>(c.failedResets + 2));
    }
}

// A power command that cannot be started is told in the user's words, naming the program and
// what to do, never with the system's text alone.
TEST(ClosedLidService, APowerCommandThatCannotStartIsSaidInWords) {
    ServiceFixture f;
    std::filesystem::remove(f.mac.root() / "usr/bin/pmset");
    const auto status = f.send(request(HelperAction::status));
    ASSERT_TRUE(status.state.has_value());
    EXPECT_EQ(status.state->phase, HelperPhase::failed);
    EXPECT_EQ(status.state->message,
              std::string("Closed-lid couldn't change the sleep setting because /usr/bin/pmset isn't there. Check "
                          "that it's installed, then try again."));
}

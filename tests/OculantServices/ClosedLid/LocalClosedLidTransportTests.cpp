#include "OculantServices/ClosedLid/ClosedLidController.h"
#include "OculantServices/ClosedLid/LocalClosedLidTransport.h"
#include "OculantServices/ClosedLid/TickLoop.h"
#include "support/FakeClosedLidPower.h"
#include "support/ManualExecutor.h"
#include "support/Subprocess.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>

using namespace oculant;
using namespace oculant::test;

namespace {

// A tick target whose answers the test sets, and a sleep that only records its delays and
// ends the loop after `limit` of them.
struct Ticks {
    std::mutex mutex;
    std::vector<double> delays;
    std::size_t limit = 0;
    int ticks = 0;
    std::function<bool(int tick)> retrying = [](int) { return false; };
    std::atomic<bool> resting = false;

    TickLoop::Target target() {
        return {[] {},
                [this] {
                    std::lock_guard lock(mutex);
                    ++ticks;
                },
                [this] {
                    std::lock_guard lock(mutex);
                    return retrying(ticks);
                },
                [this] { return resting.load(); }};
    }
    TickLoop::Sleep sleep() {
        return [this](double seconds, std::stop_token) {
            std::lock_guard lock(mutex);
            delays.push_back(seconds);
            return delays.size() <= limit;
        };
    }
    std::vector<double> recorded() {
        std::lock_guard lock(mutex);
        return delays;
    }
    int tickCount() {
        std::lock_guard lock(mutex);
        return ticks;
    }
};

const ClosedLidPolicy validPolicy{20, 28800, false, false};

ClosedLidEnvironment onMains() {
    ClosedLidEnvironment environment;
    environment.powerSource = ClosedLidPowerSource::ac;
    environment.batteryPercent = 100;
    environment.thermal = ClosedLidThermal::nominal;
    environment.lidClosed = false;
    return environment;
}

} // namespace

TEST(TickLoop, BacksOffWhileTheServiceRetriesForPermission) {
    Ticks ticks;
    ticks.limit = 9;
    // Retrying after the first eight ticks; then it recovers.
    ticks.retrying = [](int tick) { return tick <= 7; };
    {
        TickLoop loop(ticks.target(), 1, std::make_shared<RetryBackoff>(1, 30), ticks.sleep());
        ASSERT_TRUE(waitFor([&] { return ticks.recorded().size() == 10; }, 30));
    }
    EXPECT_EQ(ticks.recorded(), (std::vector<double>{1, 1, 2, 4, 8, 16, 30, 30, 1, 1}));
}

TEST(TickLoop, ARequestClearsTheBackOff) {
    RetryBackoff backoff(1, 30);
    for (double expected : {1, 2, 4, 8, 16})
        EXPECT_EQ(backoff.next(), expected);
    backoff.reset();
    EXPECT_EQ(backoff.next(), 1);
}

TEST(TickLoop, RestsUntilWokenWhileTheServiceIsIdle) {
    Ticks ticks;
    ticks.limit = 100;
    ticks.resting = true;
    TickLoop loop(ticks.target(), 1, std::make_shared<RetryBackoff>(1, 30), ticks.sleep());
    // A loop that did not rest would have used up its hundred sleeps by now.
    waitFor([&] { return ticks.tickCount() > 0; }, 0.5);
    EXPECT_EQ(ticks.tickCount(), 0);
    // A request wakes it for one tick, after which it rests again.
    loop.wake();
    ASSERT_TRUE(waitFor([&] { return ticks.tickCount() == 1; }, 30));
    waitFor([&] { return ticks.tickCount() > 1; }, 0.5);
    EXPECT_EQ(ticks.tickCount(), 1);
    EXPECT_EQ(ticks.recorded(), std::vector<double>{1});
    ticks.resting = false;
    loop.wake();
    ASSERT_TRUE(waitFor([&] { return ticks.tickCount() > 2; }, 30));
}

// The controller over the real service, with a power controller in memory.
struct TransportFixture {
    ManualClock clock;
    ManualExecutor executor{clock};
    std::shared_ptr<FakeClosedLidPower> power = std::make_shared<FakeClosedLidPower>();
    LocalClosedLidTransport* transport = nullptr;
    std::unique_ptr<ClosedLidController> controller;

    TransportFixture() {
        LocalClosedLidTransport::Options options;
        options.power = power;
        options.environment = onMains;
        auto made = std::make_unique<LocalClosedLidTransport>(executor, std::move(options));
        transport = made.get();
        controller = std::make_unique<ClosedLidController>(
            executor, std::move(made), [] { return std::string(LocalClosedLidTransport::buildIdentity); });
    }

    std::string run(const std::function<void(ClosedLidControlling::Completion)>& operation) {
        std::optional<std::string> outcome;
        operation([&](std::optional<ClosedLidFailure> failure) { outcome = failure ? failure->text() : "ok"; });
        executor.runPendingUntil([&] { return outcome.has_value(); });
        return outcome.value_or("<no answer>");
    }
};

TEST(LocalClosedLidTransport, TurnsSleepOffUnderALeaseAndBackOn) {
    TransportFixture f;
    EXPECT_FALSE(f.transport->ticking());
    f.controller->startService();
    EXPECT_TRUE(f.transport->ticking());

    ASSERT_EQ(f.run([&](auto done) { f.controller->enable(validPolicy, done); }), "ok");
    EXPECT_TRUE(f.controller->active());
    EXPECT_EQ(f.power->readback(), (ClosedLidReadback{true, true}));
    ASSERT_EQ(f.run([&](auto done) { f.controller->disable(done); }), "ok");
    EXPECT_EQ(f.power->readback(), (ClosedLidReadback{false, false}));
    // The start-up reset, the enable and the end.
    EXPECT_EQ(f.power->commands(), (std::vector<std::string>{"0", "1", "0"}));
}

TEST(LocalClosedLidTransport, InvalidatingReleasesTheLeaseOnTheServiceSide) {
    TransportFixture f;
    ASSERT_EQ(f.run([&](auto done) { f.controller->enable(validPolicy, done); }), "ok");
    EXPECT_TRUE(f.transport->ticking()); // the first request started it
    f.controller->invalidate();
    ASSERT_TRUE(waitFor([&] { return f.power->readback() == ClosedLidReadback{false, false}; }, 30));
    // The same owner asks again afterwards.
    ASSERT_EQ(f.run([&](auto done) { f.controller->refresh(done); }), "ok");
    ASSERT_TRUE(f.controller->state().has_value());
    EXPECT_EQ(f.controller->state()->stopReason, ClosedLidStopReason::disconnected);
}

TEST(LocalClosedLidTransport, ARequestRetriesAFailureTheLoopRestedOn) {
    TransportFixture f;
    // The start-up reset is refused for lack of permission; sleep reads normal, so nothing is at
    // stake and the loop rests instead of retrying.
    f.power->failNext(ClosedLidPowerError(ClosedLidPowerError::Code::permissionUnavailable));
    f.controller->startService();
    ASSERT_TRUE(waitFor([&] { return f.power->commands().size() == 1; }, 30));
    // Once permission is back, the next request finds the service ready, as it would have after a
    // retry of the loop.
    ASSERT_EQ(f.run([&](auto done) { f.controller->enable(validPolicy, done); }), "ok");
    EXPECT_EQ(f.power->commands(), (std::vector<std::string>{"0", "0", "1"}));
}

// The spawner's news that no crash-recovery watchdog can run, from its own thread: the lease
// ends with a reason the client can show, and sleep is back on. Once the transport has gone the
// news changes nothing.
TEST(LocalClosedLidTransport, WhenNoWatchdogCanRunTheLeaseEndsAndSaysWhy) {
    TransportFixture f;
    ASSERT_EQ(f.run([&](auto done) { f.controller->enable(validPolicy, done); }), "ok");
    const std::function<void()> lost = f.transport->watchdogLost();
    std::thread(lost).join();
    f.executor.runPendingUntil([&] {
        return !f.controller->active() && f.power->readback() == ClosedLidReadback{false, false};
    });
    EXPECT_FALSE(f.controller->active());
    EXPECT_EQ(f.power->readback(), (ClosedLidReadback{false, false}));
    ASSERT_EQ(f.run([&](auto done) { f.controller->refresh(done); }), "ok");
    ASSERT_TRUE(f.controller->state().has_value());
    EXPECT_EQ(f.controller->state()->stopReason, ClosedLidStopReason::watchdogUnavailable);

    f.controller.reset();
    lost();
    EXPECT_EQ(f.power->commands(), (std::vector<std::string>{"0", "1", "0"}));
}

TEST(LocalClosedLidTransport, WithoutASessionGuardThereIsNoRecovery) {
    TransportFixture f;
    std::optional<ClosedLidSessionGuard::Recovery> recovery;
    std::optional<bool> restored;
    f.transport->recovery([&](ClosedLidSessionGuard::Recovery r) { recovery = r; });
    f.transport->acknowledgeRestore([&](bool r) { restored = r; });
    f.executor.runPending();
    EXPECT_EQ(recovery, ClosedLidSessionGuard::Recovery{});
    EXPECT_EQ(restored, false);
}

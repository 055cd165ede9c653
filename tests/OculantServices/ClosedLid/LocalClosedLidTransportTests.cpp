#include "OculantCore/ClosedLid/Power/CancellationError.h"
#include "OculantCore/ClosedLid/Service/ClosedLidError.h"
#include "OculantCore/ClosedLid/Session/ClosedLidSessionError.h"
#include "OculantCore/ClosedLid/Service/HelperIdentity.h"
#include "OculantCore/Processes/ProcessError.h"
#include "OculantServices/ClosedLid/ClosedLidController.h"
#include "OculantServices/ClosedLid/LocalClosedLidTransport.h"
#include "OculantServices/ClosedLid/TickLoop.h"
#include "support/FakeClosedLidPower.h"
#include "support/ManualExecutor.h"
#include "support/Subprocess.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <unistd.h>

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
    // The start-up throws; so do the first `throwingTicks` ticks.
    bool startThrows = false;
    int throwingTicks = 0;

    TickLoop::Target target() {
        return {[this] {
                    if (startThrows)
                        throw ProcessError(2, "Couldn't run pmset: No such file or directory.");
                },
                [this] {
                    std::lock_guard lock(mutex);
                    ++ticks;
                    if (ticks <= throwingTicks)
                        throw std::runtime_error("Out of descriptors.");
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

// Power that turns sleep on and off at once but throws `raise`'s error whenever the setting is
// read back.
class ThrowingReadback final : public ClosedLidPowerControlling {
public:
    explicit ThrowingReadback(std::function<void()> raise) : m_raise(std::move(raise)) {}

    ClosedLidReadback setSleepDisabled(bool disabled, std::stop_token) override { return {disabled, disabled}; }
    ClosedLidReadback readback() override {
        m_raise();
        return {};
    }
    void sleep(std::stop_token) override {}

private:
    std::function<void()> m_raise;
};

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

// What the start-up or a tick throws is that step's failure: the loop's thread goes on ticking
// at its usual interval instead of ending the process.
TEST(TickLoop, GoesOnAfterAStepThrows) {
    struct Case {
        const char* name;
        bool startThrows;
        int throwingTicks;
    };
    const Case cases[] = {
        {"the start-up", true, 0},
        {"the first tick", false, 1},
        {"the start-up and every tick", true, 4},
    };
    for (const auto& c : cases) {
        Ticks ticks;
        ticks.limit = 4;
        ticks.startThrows = c.startThrows;
        ticks.throwingTicks = c.throwingTicks;
        {
            TickLoop loop(ticks.target(), 1, std::make_shared<RetryBackoff>(1, 30), ticks.sleep());
            ASSERT_TRUE(waitFor([&] { return ticks.recorded().size() == 5; }, 30)) << c.name;
        }
        EXPECT_EQ(ticks.tickCount(), 4) << c.name;
        EXPECT_EQ(ticks.recorded(), (std::vector<double>{1, 1, 1, 1, 1})) << c.name;
    }
}

// The controller over the real service, with a power controller in memory.
struct TransportFixture {
    ManualClock clock;
    ManualExecutor executor{clock};
    std::shared_ptr<FakeClosedLidPower> power = std::make_shared<FakeClosedLidPower>();
    LocalClosedLidTransport* transport = nullptr;
    std::unique_ptr<ClosedLidController> controller;

    // `adjust` changes the options before the transport is made.
    explicit TransportFixture(const std::function<void(LocalClosedLidTransport::Options&)>& adjust = {}) {
        LocalClosedLidTransport::Options options;
        options.power = power;
        options.environment = test::onMainsPower;
        if (adjust)
            adjust(options);
        auto made = std::make_unique<LocalClosedLidTransport>(executor, std::move(options));
        transport = made.get();
        controller = std::make_unique<ClosedLidController>(
            executor, std::move(made), [] { return std::string(LocalClosedLidTransport::buildIdentity); });
    }

    std::string run(const std::function<void(ClosedLidControlling::Completion)>& operation) {
        std::optional<std::string> outcome;
        operation([&](std::optional<ClosedLidFailure> failure) { outcome = failure ? failure->text : "ok"; });
        executor.runPendingUntil([&] { return outcome.has_value(); });
        return outcome.value_or("<no answer>");
    }
    // The same, with the whole failure; none on success.
    std::optional<ClosedLidFailure> failure(const std::function<void(ClosedLidControlling::Completion)>& operation) {
        bool answered = false;
        std::optional<ClosedLidFailure> outcome;
        operation([&](std::optional<ClosedLidFailure> failure) {
            answered = true;
            outcome = std::move(failure);
        });
        executor.runPendingUntil([&] { return answered; });
        EXPECT_TRUE(answered);
        return outcome;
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

// What the service throws instead of answering is caught by the transport and classified once, by
// the error's class: the controller's caller gets that kind and sentence, and every kind but a
// cancellation is the controller's last error.
TEST(LocalClosedLidTransport, WhatTheServiceThrowsIsClassifiedOnceByItsClass) {
    using Kind = ClosedLidFailure::Kind;
    struct Case {
        const char* name;
        std::function<void()> raise;
        Kind kind;
        std::string text;
    };
    const Case cases[] = {
        {"a cancellation", [] { throw CancellationError(); }, Kind::cancelled, "The operation was cancelled."},
        {"a lease rule", [] { throw ClosedLidError::missingLease(); }, Kind::failed,
         "That closed-lid lease has ended. Enable closed-lid again to continue."},
        {"a power command",
         [] { throw ClosedLidPowerError(ClosedLidPowerError::Code::commandTimedOut); }, Kind::failed,
         "The power-setting operation timed out."},
        {"the session's files",
         [] { throw ClosedLidSessionError(ClosedLidSessionError::Code::lockTimeout); }, Kind::failed,
         "Closed-lid state is busy. Try again."},
        {"a command that cannot start",
         [] { throw ProcessError(2, "Couldn't run pmset: No such file or directory."); }, Kind::failed,
         "Couldn't run pmset: No such file or directory."},
        {"any other error", [] { throw std::runtime_error("Out of descriptors."); }, Kind::failed,
         "Out of descriptors."},
        {"something that is no error", [] { throw 42; }, Kind::failed, "Closed-lid returned an invalid reply."},
    };
    for (const auto& c : cases) {
        // Every request reads the setting back, which throws; no tick runs.
        TransportFixture f([&](LocalClosedLidTransport::Options& options) {
            options.power = std::make_shared<ThrowingReadback>(c.raise);
            options.sleep = [](double, std::stop_token) { return false; };
        });
        const auto failure = f.failure([&](auto done) { f.controller->refresh(done); });
        ASSERT_TRUE(failure.has_value()) << c.name;
        EXPECT_EQ(*failure, (ClosedLidFailure{c.kind, c.text})) << c.name;
        EXPECT_EQ(f.controller->lastError(),
                  c.kind == Kind::cancelled ? std::nullopt : std::optional<std::string>(c.text))
            << c.name;
        EXPECT_FALSE(f.controller->state().has_value()) << c.name;
    }
}

namespace {

// Power in memory whose next reading of the setting, once `holdNextReading()` was called, waits
// until the test lets it go; the readings after it do not wait.
class GatedReadback final : public ClosedLidPowerControlling {
public:
    void holdNextReading() {
        std::lock_guard lock(m_mutex);
        m_armed = true;
        m_released = false;
    }
    void release() {
        std::lock_guard lock(m_mutex);
        m_released = true;
        m_changed.notify_all();
    }
    // Waits until a reading waits at the gate.
    bool waitForHeldReading() {
        std::unique_lock lock(m_mutex);
        return m_changed.wait_for(lock, std::chrono::seconds(30), [&] { return m_waiting; });
    }
    FakeClosedLidPower& inner() { return m_inner; }

    ClosedLidReadback setSleepDisabled(bool disabled, std::stop_token stop) override {
        return m_inner.setSleepDisabled(disabled, std::move(stop));
    }
    ClosedLidReadback readback() override {
        {
            std::unique_lock lock(m_mutex);
            if (m_armed) {
                m_armed = false;
                m_waiting = true;
                m_changed.notify_all();
                m_changed.wait(lock, [&] { return m_released; });
                m_waiting = false;
            }
        }
        return m_inner.readback();
    }
    void sleep(std::stop_token stop) override { m_inner.sleep(std::move(stop)); }

private:
    FakeClosedLidPower m_inner;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_armed = false;
    bool m_released = false;
    bool m_waiting = false;
};

HelperRequest transportRequest(HelperAction action, std::optional<ClosedLidPolicy> policy = std::nullopt) {
    return HelperRequest{action, std::nullopt, policy, HelperIdentity::protocolVersion};
}

// The replies to `requests`, sent one after another, once all have come back on the main thread.
std::vector<std::optional<HelperReply>> sendAll(TransportFixture& f, const std::vector<HelperRequest>& requests) {
    std::vector<std::optional<HelperReply>> replies(requests.size());
    std::size_t answered = 0;
    for (std::size_t index = 0; index < requests.size(); ++index)
        f.transport->send(requests[index], [&, index](HelperTransporting::Result result) {
            if (const auto* reply = std::get_if<HelperReply>(&result))
                replies[index] = *reply;
            ++answered;
        });
    f.executor.runPendingUntil([&] { return answered == requests.size(); });
    EXPECT_EQ(answered, requests.size());
    return replies;
}

} // namespace

// Requests reach the service in the order they were sent: an end sent while the enable before it
// still waits for a reading of the setting is handled after that enable, so it ends the lease the
// enable took, and sleep is on again.
TEST(LocalClosedLidTransport, AnEndIsHandledAfterTheEnableItFollows) {
    auto power = std::make_shared<GatedReadback>();
    TransportFixture f([&](LocalClosedLidTransport::Options& options) {
        options.power = power;
        options.sleep = [](double, std::stop_token) { return false; }; // no ticks
    });
    // The start-up reset has run: the next request reads the setting first.
    ASSERT_TRUE(sendAll(f, {transportRequest(HelperAction::status)})[0].has_value());
    power->holdNextReading();

    const std::vector<HelperRequest> requests{transportRequest(HelperAction::enable, validPolicy),
                                              transportRequest(HelperAction::disable)};
    std::vector<std::optional<HelperReply>> replies(2);
    std::size_t answered = 0;
    f.transport->send(requests[0], [&](HelperTransporting::Result result) {
        replies[0] = std::get<HelperReply>(result);
        ++answered;
    });
    ASSERT_TRUE(power->waitForHeldReading());
    f.transport->send(requests[1], [&](HelperTransporting::Result result) {
        replies[1] = std::get<HelperReply>(result);
        ++answered;
    });
    power->release();
    f.executor.runPendingUntil([&] { return answered == 2; });
    ASSERT_EQ(answered, 2u);

    ASSERT_TRUE(replies[0] && replies[0]->state);
    EXPECT_TRUE(replies[0]->ok);
    EXPECT_TRUE(replies[0]->state->leaseID.has_value());
    ASSERT_TRUE(replies[1] && replies[1]->state);
    EXPECT_TRUE(replies[1]->ok);
    EXPECT_FALSE(replies[1]->state->leaseID.has_value());
    const auto after = sendAll(f, {transportRequest(HelperAction::status)})[0];
    ASSERT_TRUE(after && after->state);
    EXPECT_FALSE(after->state->leaseID.has_value());
    EXPECT_EQ(power->inner().readback(), (ClosedLidReadback{false, false}));
    EXPECT_EQ(power->inner().commands(), (std::vector<std::string>{"0", "1", "0"}));
}

// The session guard cannot read the setting while it acknowledges a restore (pmset cannot run):
// the restore is not confirmed, and what is asked afterwards is still answered.
TEST(LocalClosedLidTransport, AnAcknowledgementThatCannotReadTheSettingIsUnconfirmed) {
    TempDir folder;
    auto power = std::make_shared<ThrowingReadback>(
        [] { throw ProcessError(2, "Couldn't run pmset: No such file or directory."); });
    auto guard = std::make_shared<ClosedLidSessionGuard>(
        power, ClosedLidMarkerStore::inDirectory(folder.path()), static_cast<std::int32_t>(::getpid()),
        [](std::int32_t) { return std::optional<std::int64_t>(); }, [] { return Date{}; },
        [](const ClosedLidWatchdogLaunch&) {});
    TransportFixture f([&](LocalClosedLidTransport::Options& options) {
        options.sessionGuard = guard;
        options.power = guard;
    });
    std::optional<bool> restored;
    std::optional<ClosedLidSessionGuard::Recovery> recovery;
    f.transport->acknowledgeRestore([&](bool answer) { restored = answer; });
    f.transport->recovery([&](ClosedLidSessionGuard::Recovery answer) { recovery = answer; });
    f.executor.runPendingUntil([&] { return restored.has_value() && recovery.has_value(); });
    EXPECT_EQ(restored, false);
    EXPECT_EQ(recovery, ClosedLidSessionGuard::Recovery{});
}

namespace {


} // namespace

// The setting cannot be read for two ticks of a lease: the application goes on, the next tick
// reads it, and the lease still holds sleep off until it is ended.
TEST(LocalClosedLidTransport, ATickWhoseReadingThrowsIsFollowedByTheNext) {
    auto power = std::make_shared<test::FailingReadings>();
    TransportFixture f([&](LocalClosedLidTransport::Options& options) {
        options.power = power;
        options.tickInterval = 0.001;
    });
    ASSERT_EQ(f.run([&](auto done) { f.controller->enable(validPolicy, done); }), "ok");
    power->failReadings(2);
    // Below zero once both readings have thrown and a tick after them has read the setting.
    ASSERT_TRUE(waitFor([&] { return power->failing() < 0; }, 30));
    EXPECT_TRUE(f.controller->active());
    EXPECT_EQ(power->inner().readback(), (ClosedLidReadback{true, true}));
    ASSERT_EQ(f.run([&](auto done) { f.controller->disable(done); }), "ok");
    EXPECT_EQ(power->inner().commands(), (std::vector<std::string>{"0", "1", "0"}));
}

namespace {

// The tick loop's pause in the test's hands: each pause lasts until the test lets one tick run.
class TickGate {
public:
    TickLoop::Sleep sleep() {
        return [this](double, std::stop_token stop) {
            std::unique_lock lock(m_mutex);
            ++m_pauses;
            m_waiting = true;
            m_changed.notify_all();
            const bool go = m_changed.wait(lock, stop, [&] { return m_allowed > 0; });
            m_waiting = false;
            if (!go)
                return false;
            --m_allowed;
            return true;
        };
    }
    // Lets one tick run once the loop pauses, and waits until the loop pauses after that tick.
    bool tickOnce() {
        std::unique_lock lock(m_mutex);
        if (!m_changed.wait_for(lock, std::chrono::seconds(30), [&] { return m_waiting; }))
            return false;
        const int paused = m_pauses;
        ++m_allowed;
        m_changed.notify_all();
        return m_changed.wait_for(lock, std::chrono::seconds(30), [&] { return m_pauses > paused; });
    }

private:
    std::mutex m_mutex;
    std::condition_variable_any m_changed;
    int m_pauses = 0;
    int m_allowed = 0;
    bool m_waiting = false;
};

} // namespace

// A tick ends the lease, the reset after it fails and the setting cannot be read, so the tick
// throws: the client is told of the change all the same, learns at once that its lease has ended,
// and the retry its status brings turns sleep back on.
TEST(LocalClosedLidTransport, ATickThatChangesTheServiceAndThenThrowsIsStillTold) {
    TickGate gate;
    std::atomic<double> now{0};
    auto power = std::make_shared<test::FailingReadings>();
    TransportFixture f([&](LocalClosedLidTransport::Options& options) {
        options.power = power;
        options.clock = [&now] { return now.load(); };
        options.sleep = gate.sleep();
    });
    int notices = 0;
    f.transport->onServiceChange = [&notices, told = f.transport->onServiceChange] {
        ++notices;
        told();
    };
    ASSERT_EQ(f.run([&](auto done) { f.controller->enable(validPolicy, done); }), "ok");
    ASSERT_TRUE(f.controller->active());

    power->inner().failNext(ClosedLidPowerError::commandFailed(1));
    power->failReadings(1);
    now = 91; // the lease has run out
    ASSERT_TRUE(gate.tickOnce());
    // The tick has ended: a notice it gave is already posted.
    f.executor.runPending();
    EXPECT_EQ(notices, 1);
    if (notices == 1)
        f.executor.runPendingUntil([&] { return !f.controller->active(); });
    EXPECT_FALSE(f.controller->active());
    ASSERT_TRUE(f.controller->state().has_value());
    EXPECT_EQ(f.controller->state()->stopReason, ClosedLidStopReason::leaseExpired);
    EXPECT_FALSE(f.controller->state()->leaseID.has_value());
    EXPECT_EQ(power->inner().readback(), (ClosedLidReadback{false, false}));
}

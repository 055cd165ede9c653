#include "OculantModel/ControlBridge.h"
#include "support/AppModelFixture.h"

#include <atomic>
#include <chrono>
#include <future>
#include <gtest/gtest.h>
#include <thread>

using namespace oculant;
using namespace oculant::test;

namespace {

// The main thread's executor, counting what connection threads hand it.
class CountingExecutor final : public Executor {
public:
    explicit CountingExecutor(Executor& inner) : m_inner(inner) {}
    void post(std::function<void()> work) override {
        m_inner.post(std::move(work));
        ++posted;
    }
    TimerID schedule(double delay, std::function<void()> work) override {
        return m_inner.schedule(delay, std::move(work));
    }
    TimerID scheduleRepeating(double interval, std::function<void()> work) override {
        return m_inner.scheduleRepeating(interval, std::move(work));
    }
    void cancel(TimerID timer) override { m_inner.cancel(timer); }

    std::atomic<int> posted{0};

private:
    Executor& m_inner;
};

bool waitUntil(const std::function<bool()>& done) {
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!done()) {
        if (std::chrono::steady_clock::now() > limit)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

} // namespace

TEST(ControlBridge, AnswersOnTheMainThreadAndStopsWaitingAtQuit) {
    ModelFixture f;
    auto model = f.make();
    model->begin();
    f.executor.runPending();
    CountingExecutor mainThread(f.executor);
    auto bridge = ControlBridge::create(mainThread, model);

    // A request is answered by the model once the main thread gets to it.
    auto status = std::async(std::launch::async, [bridge] { return bridge->answer(ControlRequest{}); });
    ASSERT_TRUE(waitUntil([&] { return mainThread.posted == 1; }));
    EXPECT_EQ(status.wait_for(std::chrono::milliseconds(20)), std::future_status::timeout);
    f.executor.runPending();
    const auto answered = status.get();
    EXPECT_TRUE(answered.ok);
    EXPECT_EQ(answered.appPID, 4242);

    // The application quits while a request still waits for the main thread: the connection
    // thread gets the quitting reply instead of waiting for a loop that no longer runs.
    auto pending = std::async(std::launch::async, [bridge] { return bridge->answer(ControlRequest{}); });
    ASSERT_TRUE(waitUntil([&] { return mainThread.posted == 2; }));
    bridge->close();
    ASSERT_EQ(pending.wait_for(std::chrono::seconds(5)), std::future_status::ready);
    const auto cut = pending.get();
    EXPECT_FALSE(cut.ok);
    EXPECT_EQ(cut.code, "unavailable");
    EXPECT_EQ(cut.message, "Oculant is quitting.");
    f.executor.runPending(); // the late answer goes nowhere

    // After quitting, nothing more reaches the main thread.
    const auto late = bridge->answer(ControlRequest{});
    EXPECT_EQ(late.message, "Oculant is quitting.");
    EXPECT_EQ(mainThread.posted, 2);
}

#include "OculantModel/ControlBridge.h"
#include "support/AppModelFixture.h"

#include <algorithm>
#include <atomic>
#include <gtest/gtest.h>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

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

// Keeps every reply the bridge gives for one request, so that a second one shows.
struct Replies {
    std::vector<ControlResponse> received;
    ControlBridge::Reply callable() {
        return [this](ControlResponse response) { received.push_back(std::move(response)); };
    }
};

// A begun model and a bridge to it over a main thread that counts what it is handed.
struct BridgeFixture {
    ModelFixture f;
    std::shared_ptr<AppModel> model = begun(f);
    CountingExecutor mainThread{f.executor};
    std::shared_ptr<ControlBridge> bridge = ControlBridge::create(mainThread, model);

    static std::shared_ptr<AppModel> begun(ModelFixture& fixture) {
        auto made = fixture.make();
        made->begin();
        fixture.executor.runPending();
        return made;
    }
};

} // namespace

TEST(ControlBridge, AnswersOnTheMainThreadAndStopsWaitingAtQuit) {
    BridgeFixture b;
    auto& f = b.f;
    auto& mainThread = b.mainThread;
    auto& bridge = b.bridge;

    // A request is answered by the model once the main thread gets to it; handing it over
    // does not wait for that.
    Replies status;
    bridge->answer(ControlRequest{}, status.callable());
    EXPECT_EQ(mainThread.posted, 1);
    EXPECT_TRUE(status.received.empty());
    f.executor.runPending();
    ASSERT_EQ(status.received.size(), 1u);
    EXPECT_TRUE(status.received[0].ok);
    EXPECT_EQ(status.received[0].appPID, 4242);

    // The application quits while a request still waits for the main thread: it gets the
    // quitting reply instead of waiting for a loop that no longer runs.
    Replies pending;
    bridge->answer(ControlRequest{}, pending.callable());
    EXPECT_EQ(mainThread.posted, 2);
    bridge->close();
    ASSERT_EQ(pending.received.size(), 1u);
    EXPECT_FALSE(pending.received[0].ok);
    EXPECT_EQ(pending.received[0].code, "unavailable");
    EXPECT_EQ(pending.received[0].message, "Oculant is quitting.");
    f.executor.runPending(); // the late answer goes nowhere
    EXPECT_EQ(pending.received.size(), 1u);

    // After quitting, nothing more reaches the main thread.
    Replies late;
    bridge->answer(ControlRequest{}, late.callable());
    ASSERT_EQ(late.received.size(), 1u);
    EXPECT_EQ(late.received[0].message, "Oculant is quitting.");
    EXPECT_EQ(mainThread.posted, 2);
}

// Requests from several threads at once each get exactly their own answer.
TEST(ControlBridge, ConcurrentRequestsEachGetOneReply) {
    BridgeFixture b;
    auto& f = b.f;
    auto& mainThread = b.mainThread;
    auto& bridge = b.bridge;

    constexpr int threads = 4;
    constexpr int perThread = 10;
    std::mutex mutex;
    std::vector<std::string> labels;
    std::vector<std::thread> senders;
    for (int t = 0; t < threads; ++t)
        senders.emplace_back([&, t] {
            for (int i = 0; i < perThread; ++i) {
                const std::string label = std::to_string(t) + "-" + std::to_string(i);
                bridge->answer({.action = ControlAction::start, .label = label}, [&, label](ControlResponse response) {
                    // The hold this reply names must be the one its own request started.
                    std::string started = "no hold";
                    if (response.id && response.snapshot)
                        for (const auto& hold : response.snapshot->holds)
                            if (hold.id == *response.id)
                                started = hold.label;
                    std::lock_guard lock(mutex);
                    labels.push_back(started == label ? label : started + " for " + label);
                });
            }
        });
    for (auto& sender : senders)
        sender.join();
    EXPECT_EQ(mainThread.posted, threads * perThread);
    f.executor.runPending();
    bridge->close(); // nothing is left waiting: no quitting replies
    std::sort(labels.begin(), labels.end());
    std::vector<std::string> expected;
    for (int t = 0; t < threads; ++t)
        for (int i = 0; i < perThread; ++i)
            expected.push_back(std::to_string(t) + "-" + std::to_string(i));
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(labels, expected);
}

// A request whose caller has given up by the time the main thread gets to it is not carried out
// and not answered; one whose caller still waits is.
TEST(ControlBridge, ARequestWhoseCallerHasGoneIsNotCarriedOut) {
    BridgeFixture b;
    auto& f = b.f;
    auto& bridge = b.bridge;

    bool gone = false;
    int asked = 0;
    const auto callerGone = [&] {
        ++asked;
        return gone;
    };
    Replies abandoned;
    bridge->answer({.action = ControlAction::start, .label = "abandoned"}, abandoned.callable(), callerGone);
    gone = true; // the caller gives up while the main thread is busy
    f.executor.runPending();
    EXPECT_EQ(asked, 1);
    EXPECT_TRUE(abandoned.received.empty());
    EXPECT_TRUE(b.model->engine().holds().empty());

    gone = false;
    Replies waiting;
    bridge->answer({.action = ControlAction::start, .label = "waiting"}, waiting.callable(), callerGone);
    f.executor.runPending();
    EXPECT_EQ(asked, 2);
    ASSERT_EQ(waiting.received.size(), 1u);
    EXPECT_TRUE(waiting.received[0].ok);
    ASSERT_EQ(b.model->engine().holds().size(), 1u);
    EXPECT_EQ(b.model->engine().holds()[0].label, "waiting");

    bridge->close(); // the dropped request is not waiting any more: no quitting reply for it
    EXPECT_TRUE(abandoned.received.empty());
}

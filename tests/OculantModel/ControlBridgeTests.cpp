#include "OculantModel/ControlBridge.h"
#include "support/AppModelFixture.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

using namespace oculant;
using namespace oculant::test;

namespace {

// Keeps every reply the bridge gives for one request, so that a second one shows.
struct Replies {
    std::vector<ControlResponse> received;
    ControlBridge::Reply callable() {
        return [this](ControlResponse response) { received.push_back(std::move(response)); };
    }
};

// A begun model and a bridge to it, with nothing left for the main thread to run.
struct BridgeFixture {
    ModelFixture f;
    std::shared_ptr<AppModel> model = begun(f);
    std::shared_ptr<ControlBridge> bridge = ControlBridge::create(model);

    static std::shared_ptr<AppModel> begun(ModelFixture& fixture) {
        auto made = fixture.make();
        made->begin();
        fixture.executor.runPending();
        return made;
    }

    // A start with closed lid, which the model answers only once the closed-lid service has.
    static ControlRequest closedLidStart(const std::string& label) {
        return {.action = ControlAction::start, .label = label, .closedLid = true};
    }
};

} // namespace

// The socket is served on the main thread: a request the model answers at once is answered
// before `answer` returns, without waiting for a later turn of the main thread.
TEST(ControlBridge, AnswersAtOnceAndStopsWaitingAtQuit) {
    BridgeFixture b;
    auto& f = b.f;
    auto& bridge = b.bridge;

    Replies status;
    bridge->answer(ControlRequest{}, status.callable());
    ASSERT_EQ(status.received.size(), 1u);
    EXPECT_TRUE(status.received[0].ok);
    EXPECT_EQ(status.received[0].appPID, 4242);

    // The application quits while a request still waits for the model's answer: it gets the
    // quitting reply instead of waiting for a loop that no longer runs.
    f.closedLid->holdAnswers = true;
    Replies pending;
    bridge->answer(BridgeFixture::closedLidStart("pending"), pending.callable());
    EXPECT_TRUE(pending.received.empty());
    bridge->close();
    ASSERT_EQ(pending.received.size(), 1u);
    EXPECT_FALSE(pending.received[0].ok);
    EXPECT_EQ(pending.received[0].code, "unavailable");
    EXPECT_EQ(pending.received[0].message, "Oculant is quitting.");
    f.closedLid->release(); // the late answer goes nowhere
    f.executor.runPending();
    EXPECT_EQ(pending.received.size(), 1u);

    // After quitting, requests no longer reach the model.
    const auto holds = b.model->engine().holds().size();
    Replies late;
    bridge->answer({.action = ControlAction::start, .label = "late"}, late.callable());
    ASSERT_EQ(late.received.size(), 1u);
    EXPECT_EQ(late.received[0].message, "Oculant is quitting.");
    EXPECT_EQ(b.model->engine().holds().size(), holds);
}

// A request whose answer comes later and requests answered at once meanwhile: each gets exactly
// its own answer, once.
TEST(ControlBridge, RequestsInFlightEachGetTheirOwnReplyOnce) {
    BridgeFixture b;
    auto& f = b.f;
    auto& bridge = b.bridge;
    f.closedLid->holdAnswers = true;

    std::vector<std::string> labels;
    const auto startedLabel = [&](const std::string& label) {
        return [&, label](ControlResponse response) {
            // The hold this reply names must be the one its own request started.
            std::string started = "no hold";
            if (response.id && response.snapshot)
                for (const auto& hold : response.snapshot->holds)
                    if (hold.id == *response.id)
                        started = hold.label;
            labels.push_back(started == label ? label : started + " for " + label);
        };
    };
    bridge->answer(BridgeFixture::closedLidStart("later"), startedLabel("later"));
    for (const char* label : {"a", "b", "c"})
        bridge->answer({.action = ControlAction::start, .label = label}, startedLabel(label));
    EXPECT_EQ(labels, (std::vector<std::string>{"a", "b", "c"}));
    f.closedLid->release();
    f.executor.runPending();
    bridge->close(); // nothing is left waiting: no quitting replies
    EXPECT_EQ(labels, (std::vector<std::string>{"a", "b", "c", "later"}));
}

// A request whose caller has given up by the time the main thread gets to it is not carried out
// and not answered; one whose caller still waits is.
TEST(ControlBridge, ARequestWhoseCallerHasGoneIsNotCarriedOut) {
    BridgeFixture b;
    auto& bridge = b.bridge;

    bool gone = true; // the caller gave up while the main thread was busy
    int asked = 0;
    const auto callerGone = [&] {
        ++asked;
        return gone;
    };
    Replies abandoned;
    bridge->answer({.action = ControlAction::start, .label = "abandoned"}, abandoned.callable(), callerGone);
    EXPECT_EQ(asked, 1);
    EXPECT_TRUE(abandoned.received.empty());
    EXPECT_TRUE(b.model->engine().holds().empty());

    gone = false;
    Replies waiting;
    bridge->answer({.action = ControlAction::start, .label = "waiting"}, waiting.callable(), callerGone);
    EXPECT_EQ(asked, 2);
    ASSERT_EQ(waiting.received.size(), 1u);
    EXPECT_TRUE(waiting.received[0].ok);
    ASSERT_EQ(b.model->engine().holds().size(), 1u);
    EXPECT_EQ(b.model->engine().holds()[0].label, "waiting");

    bridge->close(); // the dropped request is not waiting any more: no quitting reply for it
    EXPECT_TRUE(abandoned.received.empty());
}

/*
 * Drives ClosedLidController against a fake helper transport and a scripted closed-lid service on
 * a manual executor. Each request is answered by `answer` at send time and delivered on the
 * executor's next turn, or held until the test releases it, so a test decides when replies land
 * and can supersede an operation in flight. The fixture counts change notices and collects the
 * texts of ended leases, and its `run` and `failure` helpers start one operation, drain the
 * executor and return its outcome. The tests cover the keep-alive loop, lease loss, confirmation
 * of an end, enable refusals, a build mismatch, cancellation by a later operation, the service's
 * own change notices and the failure kinds.
 */
#include "OculantCore/ClosedLid/Service/HelperIdentity.h"
#include "OculantCore/ClosedLid/Service/HelperReplyCode.h"
#include "OculantServices/ClosedLid/ClosedLidController.h"
#include "support/ManualExecutor.h"

#include <gtest/gtest.h>

using namespace oculant;
using namespace oculant::test;

namespace {

// A transport whose service is a script: `answer` makes the reply to each request, or the
// transport's own failure, given on the executor's next turn (or kept in `held` while `holding`).
class FakeTransport final : public HelperTransporting {
public:
    // Called synchronously inside `send` for every request; tests swap it to script failures or
    // altered replies.
    std::function<Result(const HelperRequest&)> answer;
    // Every request in the order sent, including those whose replies are still held.
    std::vector<HelperRequest> requests;
    int invalidations = 0;
    // While true, replies go to `held` instead of the executor, so the test decides when, and
    // whether, they arrive.
    bool holding = false;
    std::vector<std::function<void()>> held;

    explicit FakeTransport(Executor& executor) : m_executor(executor) {}

    void send(const HelperRequest& request, std::function<void(Result)> completion) override {
        requests.push_back(request);
        // The reply is computed now, so a later change to the service state does not alter it;
        // only its delivery waits.
        Result result = answer(request);
        auto give = [completion = std::move(completion), result] { completion(result); };
        if (holding)
            held.push_back(std::move(give));
        else
            m_executor.post(std::move(give));
    }
    // Only counted, so tests can tell whether the controller let the connection go after a
    // failure.
    void invalidate() override { ++invalidations; }

    std::size_t count(HelperAction action) const {
        return static_cast<std::size_t>(std::count_if(requests.begin(), requests.end(),
                                                      [&](const HelperRequest& r) { return r.action == action; }));
    }

private:
    Executor& m_executor;
};

// A scripted closed-lid service: off and ready until enabled, then on under one lease; an end
// turns it off with normal sleep confirmed.
struct ScriptedService {
    HelperState state;
    // One fixed lease for every enable, so tests can compare heartbeats and stored state with
    // `service.lease`.
    UUID lease = UUID::random();

    ScriptedService() {
        // Equal to the fixture's default `build`, so the controller accepts the service until a
        // test changes the fixture's value.
        state.buildIdentity = "local-sudo";
        state.ready = true;
        state.phase = HelperPhase::off;
        // Both readback flags false is the state the end test treats as normal sleep confirmed.
        state.readback = {false, false};
    }

    // Enable turns the service on under `lease`; disable and sleep both turn it off and clear the
    // lease; any other action, such as status or heartbeat, only reports the current state. Every
    // reply is ok with a copy of the state, so a test that wants a refusal must rewrite the reply
    // afterwards.
    HelperReply operator()(const HelperRequest& request) {
        switch (request.action) {
        case HelperAction::enable:
            state.phase = HelperPhase::on;
            state.enabled = true;
            state.leaseID = lease;
            state.readback = {true, true};
            break;
        case HelperAction::disable:
        case HelperAction::sleep:
            state.phase = HelperPhase::off;
            state.enabled = false;
            state.leaseID.reset();
            state.readback = {false, false};
            break;
        default: break;
        }
        HelperReply reply;
        reply.ok = true;
        reply.state = state;
        return reply;
    }
};

struct ControllerFixture {
    ManualClock clock;
    ManualExecutor executor{clock};
    ScriptedService service;
    // Borrowed from the unique_ptr moved into the controller, so it stays valid only as long as
    // `controller` lives.
    FakeTransport* transport = nullptr;
    std::unique_ptr<ClosedLidController> controller;
    std::vector<std::string> ended;
    int changes = 0;
    // Read through the lambda each time the controller asks, so changing it mid-test changes what
    // the controller compares with the service's build identity.
    std::string build = "local-sudo";

    ControllerFixture() {
        auto made = std::make_unique<FakeTransport>(executor);
        transport = made.get();
        // The lambdas capture `this`, so the fixture must not be copied or moved after
        // construction.
        transport->answer = [this](const HelperRequest& request) { return service(request); };
        controller = std::make_unique<ClosedLidController>(executor, std::move(made), [this] { return build; });
        controller->onEnded = [this](const std::string& text) { ended.push_back(text); };
        controller->onChange = [this] { ++changes; };
    }

    // Runs one operation to its end; the failure's text, or "ok".
    std::string run(const std::function<void(ClosedLidControlling::Completion)>& operation) {
        // Stays empty if the completion is not called while pending work runs, which then shows as
        // "<no answer>".
        std::optional<std::string> outcome;
        operation([&](std::optional<ClosedLidFailure> failure) { outcome = failure ? failure->text : "ok"; });
        executor.runPending();
        return outcome.value_or("<no answer>");
    }
    std::string enable() {
        return run([&](auto done) { controller->enable(ClosedLidPolicy{}, done); });
    }
    std::string disable() {
        return run([&](auto done) { controller->disable(done); });
    }
    // Runs one operation to its end; its whole failure, none on success.
    std::optional<ClosedLidFailure> failure(const std::function<void(ClosedLidControlling::Completion)>& operation) {
        bool answered = false;
        std::optional<ClosedLidFailure> outcome;
        operation([&](std::optional<ClosedLidFailure> failure) {
            answered = true;
            outcome = std::move(failure);
        });
        executor.runPending();
        // Fails the test when the operation gave no answer after the drain, so an empty outcome is
        // never mistaken for success.
        EXPECT_TRUE(answered);
        return outcome;
    }
};

} // namespace

TEST(ClosedLidController, KeepsTheLeaseAliveWithStatusRequestsAndEveryFourthAHeartbeat) {
    ControllerFixture f;
    ASSERT_EQ(f.enable(), "ok");
    EXPECT_TRUE(f.controller->hasLease());
    EXPECT_TRUE(f.controller->active());
    EXPECT_FALSE(f.controller->busy());
    EXPECT_FALSE(f.controller->pendingEnable());
    ASSERT_EQ(f.transport->requests.size(), 2u); // the status check and the enable
    f.transport->requests.clear();

    // Twelve intervals send twelve keep-alive requests and every fourth is a heartbeat: ticks 4, 8
    // and 12 send heartbeats, the other nine send status.
    f.executor.advance(12 * ClosedLidController::keepAliveInterval);
    EXPECT_EQ(f.transport->count(HelperAction::status), 9u);
    EXPECT_EQ(f.transport->count(HelperAction::heartbeat), 3u);
    EXPECT_EQ(f.transport->requests.size(), 12u);
    // Every heartbeat names the lease.
    for (const auto& request : f.transport->requests) {
        if (request.action == HelperAction::heartbeat) {
            EXPECT_EQ(request.leaseID, f.service.lease);
        }
    }
    EXPECT_TRUE(f.ended.empty());

    // Ending stops the loop.
    ASSERT_EQ(f.disable(), "ok");
    f.transport->requests.clear();
    // After the end, no request follows in the next 60 units of executor time.
    f.executor.advance(60);
    EXPECT_TRUE(f.transport->requests.empty());
}

TEST(ClosedLidController, ALostLeaseIsReportedOnceAndStopsTheLoop) {
    struct Case {
        const char* name;
        std::function<void(HelperState&)> change;
        std::string text;
    };
    const Case cases[] = {
        {"another lease", [](HelperState& s) { s.leaseID = UUID::random(); },
         "Closed-lid ended. Enable it again to continue."},
        {"no lease, with a reason",
         [](HelperState& s) {
             s.leaseID.reset();
             s.stopReason = ClosedLidStopReason::lowBattery;
         },
         "Closed-lid stopped below the battery floor. Enable it again after charging."},
        {"another generation", [](HelperState& s) { s.generation = UUID::random(); },
         "Closed-lid ended. Enable it again to continue."},
    };
    // Each case alters the service state after a good enable; the next keep-alive tick, a status
    // request, is where the controller notices.
    for (const auto& c : cases) {
        ControllerFixture f;
        ASSERT_EQ(f.enable(), "ok") << c.name;
        c.change(f.service.state);
        f.executor.advance(ClosedLidController::keepAliveInterval);
        // A stop reason chooses its own sentence; the other cases use the generic one, and each is
        // reported exactly once.
        EXPECT_EQ(f.ended, std::vector<std::string>{c.text}) << c.name;
        EXPECT_FALSE(f.controller->hasLease()) << c.name;
        // A second such reply tells nothing more, and no keep-alive request follows.
        EXPECT_EQ(f.run([&](auto done) { f.controller->refresh(done); }), "ok") << c.name;
        f.transport->requests.clear();
        f.executor.advance(60);
        EXPECT_TRUE(f.transport->requests.empty()) << c.name;
        EXPECT_EQ(f.ended.size(), 1u) << c.name;
        // Ended by the service, not a failure of ours: the transport is kept.
        EXPECT_EQ(f.transport->invalidations, 0) << c.name;
    }
}

TEST(ClosedLidController, AnEndIsConfirmedOnlyByNormalSleepNoLeaseAndPhaseOff) {
    struct Case {
        const char* name;
        std::function<void(HelperState&)> change;
        std::string outcome;
    };
    const std::string unconfirmed = "macOS hasn't confirmed closed-lid is off.";
    const Case cases[] = {
        {"confirmed", [](HelperState&) {}, "ok"},
        {"stored setting unknown", [](HelperState& s) { s.readback.storedDisabled.reset(); }, unconfirmed},
        {"still disabled", [](HelperState& s) { s.readback.effectiveDisabled = true; }, unconfirmed},
        {"lease left", [](HelperState& s) { s.leaseID = UUID::random(); }, unconfirmed},
        {"failed, with the service's text",
         [](HelperState& s) {
             s.phase = HelperPhase::failed;
             s.message = "The power command failed.";
         },
         "The power command failed."},
    };
    for (const auto& c : cases) {
        ControllerFixture f;
        ASSERT_EQ(f.enable(), "ok") << c.name;
        // From here every reply is the scripted one with the case's change applied, so the
        // disable's confirmation sees it.
        f.transport->answer = [&](const HelperRequest& request) {
            HelperReply reply = f.service(request);
            c.change(*reply.state);
            return reply;
        };
        // Only both readback flags false, no lease and phase off confirm the end; a failed phase
        // reports the service's message instead of the generic sentence.
        EXPECT_EQ(f.disable(), c.outcome) << c.name;
        EXPECT_FALSE(f.controller->hasLease()) << c.name;
        EXPECT_FALSE(f.controller->busy()) << c.name;
        // The lease was given up at the start of the end: a failed end never reports it lost.
        EXPECT_TRUE(f.ended.empty()) << c.name;
        // lastError keeps the failure text and stays empty on success.
        EXPECT_EQ(f.controller->lastError(), c.outcome == "ok" ? std::nullopt : std::optional<std::string>(c.outcome))
            << c.name;
    }
}

TEST(ClosedLidController, EnableRefusalsAndInvalidReplies) {
    struct Case {
        const char* name;
        std::function<void(ControllerFixture&)> arrange;
        std::string outcome;
        bool stateStored;
    };
    const Case cases[] = {
        {"not ready, with the service's text",
         [](ControllerFixture& f) {
             f.service.state.ready = false;
             f.service.state.message = "Sleep couldn't be turned back on.";
         },
         "Sleep couldn't be turned back on.", true},
        {"not off", [](ControllerFixture& f) { f.service.state.phase = HelperPhase::failed; },
         "The helper isn't ready to enable.", true},
        {"enabled without a lease",
         [](ControllerFixture& f) {
             f.transport->answer = [&f](const HelperRequest& request) {
                 HelperReply reply = f.service(request);
                 reply.state->leaseID.reset();
                 return reply;
             };
         },
         "Closed-lid returned an invalid reply.", true},
        {"protocol version 2",
         [](ControllerFixture& f) { f.service.state.protocolVersion = 2; },
         "Closed-lid returned an invalid reply.", false},
        {"another build", [](ControllerFixture& f) { f.build = "elsewhere"; },
         "Closed-lid needs an update. Restart Oculant.", true},
        {"refused without texts",
         [](ControllerFixture& f) {
             f.transport->answer = [&f](const HelperRequest& request) {
                 HelperReply reply = f.service(request);
                 reply.ok = request.action == HelperAction::status;
                 return reply;
             };
         },
         "The helper refused the request.", true},
    };
    for (const auto& c : cases) {
        ControllerFixture f;
        // Each case changes the service, the reply or the build before the enable. Only the
        // protocol-version case leaves no state stored; the others keep the state they read even
        // though the enable failed.
        c.arrange(f);
        EXPECT_EQ(f.enable(), c.outcome) << c.name;
        EXPECT_FALSE(f.controller->hasLease()) << c.name;
        EXPECT_FALSE(f.controller->busy()) << c.name;
        EXPECT_FALSE(f.controller->pendingEnable()) << c.name;
        EXPECT_EQ(f.controller->lastError(), c.outcome) << c.name;
        EXPECT_EQ(f.controller->state().has_value(), c.stateStored) << c.name;
        // Every refusal lets go of the transport exactly once.
        EXPECT_EQ(f.transport->invalidations, 1) << c.name;
        EXPECT_TRUE(f.ended.empty()) << c.name;
    }
}

TEST(ClosedLidController, RefusalsBeforeAnyChangeTouchNothing) {
    ControllerFixture f;
    // Without a lease a heartbeat sends nothing.
    EXPECT_EQ(f.run([&](auto done) { f.controller->heartbeat(done); }), "Enable closed-lid again to continue.");
    EXPECT_TRUE(f.transport->requests.empty());

    ASSERT_EQ(f.enable(), "ok");
    f.transport->requests.clear();
    const int changes = f.changes;
    // A second enable while active is refused up front: nothing is sent, no change notice, the
    // lease is kept and no error is recorded.
    EXPECT_EQ(f.enable(), "Closed-lid is already active or changing.");
    EXPECT_TRUE(f.transport->requests.empty());
    EXPECT_EQ(f.changes, changes);
    EXPECT_TRUE(f.controller->hasLease());
    EXPECT_FALSE(f.controller->lastError().has_value());
}

TEST(ClosedLidController, ABuildMismatchNeverBlocksTurningClosedLidOff) {
    ControllerFixture f;
    ASSERT_EQ(f.enable(), "ok");
    f.build = "elsewhere";
    // The mismatch is caught on a heartbeat; the build is compared on replies, not only at enable.
    EXPECT_EQ(f.run([&](auto done) { f.controller->heartbeat(done); }),
              "Closed-lid needs an update. Restart Oculant.");
    // The failure released the lease: it is reported once and the transport let go.
    EXPECT_EQ(f.ended, std::vector<std::string>{"Closed-lid needs an update. Restart Oculant."});
    EXPECT_EQ(f.transport->invalidations, 1);
    // Without a lease the end still asks the service, and accepts its confirmation.
    f.transport->requests.clear();
    // The end sends only a disable with no lease and no status check first, so a mismatched build
    // cannot stop it.
    EXPECT_EQ(f.disable(), "ok");
    ASSERT_EQ(f.transport->requests.size(), 1u);
    EXPECT_EQ(f.transport->requests[0].action, HelperAction::disable);
    EXPECT_FALSE(f.transport->requests[0].leaseID.has_value());
}

TEST(ClosedLidController, ALaterOperationCancelsAnEarlierOne) {
    ControllerFixture f;
    f.transport->holding = true;
    std::optional<ClosedLidFailure> outcome;
    bool answered = false;
    // With replies held, the enable's first request, the status check, is outstanding.
    f.controller->enable(ClosedLidPolicy{}, [&](std::optional<ClosedLidFailure> failure) {
        answered = true;
        outcome = failure;
    });
    EXPECT_TRUE(f.controller->busy());
    EXPECT_TRUE(f.controller->pendingEnable());
    // invalidate supersedes the enable at once: busy and pendingEnable clear before any reply
    // arrives.
    f.controller->invalidate();
    EXPECT_FALSE(f.controller->busy());
    EXPECT_FALSE(f.controller->pendingEnable());
    const int changes = f.changes;
    f.transport->holding = false;
    // Releasing the held status reply answers the old enable as cancelled, and it never goes on to
    // send the enable request itself.
    for (auto& give : f.transport->held)
        give();
    ASSERT_TRUE(answered);
    ASSERT_TRUE(outcome.has_value());
    EXPECT_TRUE(outcome->cancelled());
    // The superseded enable changes nothing more: no lease, no notice, no error.
    EXPECT_EQ(f.changes, changes);
    EXPECT_FALSE(f.controller->hasLease());
    EXPECT_FALSE(f.controller->lastError().has_value());
    EXPECT_EQ(f.transport->count(HelperAction::enable), 0u);
}

// The service changed on its own: one status request follows at once, which reports a lost
// lease now instead of at the next keep-alive cycle, and a state caught in the middle of the
// service's restore is asked for again until it has settled, so the last state the controller
// keeps is never a passing one.
TEST(ClosedLidController, TheServicesOwnChangesAreFollowedUntilTheStateSettles) {
    ControllerFixture f;
    ASSERT_EQ(f.enable(), "ok");
    f.transport->requests.clear();

    // A tick's rules ended the lease and the restore is still running.
    f.service.state.leaseID.reset();
    f.service.state.enabled = false;
    f.service.state.phase = HelperPhase::disabling;
    f.service.state.ready = false;
    f.service.state.stopReason = ClosedLidStopReason::thermal;
    ASSERT_TRUE(f.transport->onServiceChange);
    // The callback is expected to be set once the controller exists; calling it schedules one
    // status request, which runPending sends.
    f.transport->onServiceChange();
    f.executor.runPending();
    ASSERT_EQ(f.transport->requests.size(), 1u);
    EXPECT_EQ(f.transport->requests[0].action, HelperAction::status);
    // The lease loss is reported from that status reply, with the sentence chosen by the thermal
    // stop reason.
    EXPECT_EQ(f.ended,
              std::vector<std::string>{"Closed-lid stopped because the Mac is too hot. Enable it again after it cools."});
    EXPECT_FALSE(f.controller->hasLease());
    EXPECT_EQ(f.controller->state()->phase, HelperPhase::disabling);

    // Asked again while it stays unsettled, then no more.
    f.executor.advance(ClosedLidController::catchUpDelay);
    // Phase disabling with ready false is unsettled, so after catchUpDelay the status is asked
    // again.
    f.executor.runPending();
    EXPECT_EQ(f.transport->count(HelperAction::status), 2u);
    f.service.state.phase = HelperPhase::off;
    f.service.state.ready = true;
    f.service.state.readback = {false, false};
    f.executor.advance(ClosedLidController::catchUpDelay);
    f.executor.runPending();
    EXPECT_EQ(f.transport->count(HelperAction::status), 3u);
    EXPECT_EQ(f.controller->state()->phase, HelperPhase::off);
    EXPECT_TRUE(f.controller->state()->ready);
    // Once settled, no further status follows, and no keep-alive either because the lease is gone.
    f.executor.advance(60);
    EXPECT_EQ(f.transport->requests.size(), 3u);
    EXPECT_EQ(f.ended.size(), 1u);
    // Neither a failure nor an operation: nothing else changed.
    EXPECT_FALSE(f.controller->lastError().has_value());
    EXPECT_EQ(f.transport->invalidations, 0);

    // A failed status request after such a change is not a failure of the controller's.
    f.transport->answer = [](const HelperRequest&) { return HelperReply{}; };
    // A default HelperReply now answers every request; the status request it fails follows the
    // service's change, so no error is kept and the transport is not let go.
    f.transport->onServiceChange();
    f.executor.runPending();
    EXPECT_FALSE(f.controller->lastError().has_value());
    EXPECT_EQ(f.transport->invalidations, 0);
}

// Each way an operation fails reaches its caller as one kind with its sentence: the service's
// refusals by their reply code, what the controller could not read or use, a change not confirmed
// and the transport's own failure as the transport classified it.
TEST(ClosedLidController, EachFailureNamesItsKind) {
    using Kind = ClosedLidFailure::Kind;
    // Refuses the enable with `code`, and the status request before it succeeds.
    const auto refusedEnable = [](ControllerFixture& f, HelperReplyCode code, std::string text) {
        // Captures `f` by reference and is stored in f's own transport, so it is used only while
        // that fixture lives.
        f.transport->answer = [&f, code, text](const HelperRequest& request) -> HelperTransporting::Result {
            HelperReply reply = f.service(request);
            if (request.action == HelperAction::enable) {
                reply.ok = false;
                // The refusal code travels as its raw string form, which the controller reads to
                // classify the refusal.
                reply.code = std::string(rawValue(code));
                reply.message = text;
            }
            return reply;
        };
    };
    struct Case {
        const char* name;
        std::function<void(ControllerFixture&)> arrange;
        std::function<void(ControllerFixture&, ClosedLidControlling::Completion)> operation;
        ClosedLidFailure expected;
    };
    const auto enable = [](ControllerFixture& f, ClosedLidControlling::Completion done) {
        f.controller->enable(ClosedLidPolicy{}, std::move(done));
    };
    const auto disable = [](ControllerFixture& f, ClosedLidControlling::Completion done) {
        f.controller->disable(std::move(done));
    };
    const Case cases[] = {
        {"not ready", [](ControllerFixture& f) { f.service.state.ready = false; }, enable,
         {Kind::failed, "The helper isn't ready to enable."}},
        {"refused by the safety rules",
         [&](ControllerFixture& f) {
             refusedEnable(f, HelperReplyCode::unsafe, "Closed-lid stopped because the Mac is too hot.");
         },
         enable, {Kind::failed, "Closed-lid stopped because the Mac is too hot."}},
        {"the power command failed",
         [&](ControllerFixture& f) {
             refusedEnable(f, HelperReplyCode::powerFailure, "The power-setting operation timed out.");
         },
         enable, {Kind::failed, "The power-setting operation timed out."}},
        {"an unreadable reply", [](ControllerFixture& f) { f.service.state.protocolVersion = 2; }, enable,
         {Kind::failed, "Closed-lid returned an invalid reply."}},
        {"another build", [](ControllerFixture& f) { f.build = "elsewhere"; }, enable,
         {Kind::failed, "Closed-lid needs an update. Restart Oculant."}},
        {"the transport's own failure",
         [](ControllerFixture& f) {
             f.transport->answer = [](const HelperRequest&) -> HelperTransporting::Result {
                 return ClosedLidFailure::failed("Closed-lid state is busy. Try again.");
             };
         },
         enable, {Kind::failed, "Closed-lid state is busy. Try again."}},
        {"an end not confirmed",
         [](ControllerFixture& f) {
             f.transport->answer = [&f](const HelperRequest& request) -> HelperTransporting::Result {
                 HelperReply reply = f.service(request);
                 reply.state->readback.storedDisabled.reset();
                 return reply;
             };
         },
         disable, {Kind::failed, "macOS hasn't confirmed closed-lid is off."}},
    };
    for (const auto& c : cases) {
        ControllerFixture f;
        c.arrange(f);
        // A new fixture per case; both the completion's failure and lastError must carry the
        // expected text.
        const auto failure = f.failure([&](auto done) { c.operation(f, std::move(done)); });
        EXPECT_EQ(failure, std::optional<ClosedLidFailure>(c.expected)) << c.name;
        EXPECT_EQ(f.controller->lastError(), c.expected.text) << c.name;
    }

    // A lost connection ends a held lease with its own kind of failure, which the next operation
    // superseded by it answers.
    ControllerFixture f;
    f.transport->holding = true;
    std::optional<ClosedLidFailure> superseded;
    f.controller->enable(ClosedLidPolicy{}, [&](std::optional<ClosedLidFailure> failure) { superseded = failure; });
    // The disconnect arrives while the enable's status reply is held; the replies released
    // afterwards let the superseded enable answer with the lost-connection failure rather than a
    // cancellation.
    f.transport->onDisconnect();
    f.transport->holding = false;
    for (auto& give : f.transport->held)
        give();
    const ClosedLidFailure lost{Kind::failed, "Closed-lid stopped. Enable closed-lid again to continue."};
    EXPECT_EQ(superseded, std::optional<ClosedLidFailure>(lost));
    EXPECT_EQ(f.controller->lastError(), lost.text);
}

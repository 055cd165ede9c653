#include "OculantModel/Features/ControlFeature.h"
#include "OculantModel/Features/HistoryFeature.h"
#include "OculantModel/Features/HoldsFeature.h"
#include "OculantPlatform/Foundation/Files.h"
#include "support/AppModelFixture.h"

#include <algorithm>
#include <cerrno>
#include <gtest/gtest.h>

using namespace oculant;
using namespace oculant::test;

namespace {

constexpr const char* notSaved = "Couldn't save awake state: ";

// The model whose holds file lives on a disk that can fill up: while `full`, every write of
// holds.json fails as the platform's write does on a full disk, and leaves the file as it was.
struct FullDiskFixture : ModelFixture {
    bool full = false;
    std::shared_ptr<RecordingAssertions> assertions = std::make_shared<RecordingAssertions>();
    std::shared_ptr<AppModel> model;

    FullDiskFixture() {
        adjustServices = [this](AppServices& services) {
            services.writeHoldsFile = [this](const std::filesystem::path& path, std::string_view data) {
                if (full)
                    throw FileError(FileError::Kind::system, ENOSPC,
                                    systemErrorText("Write " + path.string(), ENOSPC));
                writeFileAtomically(path, data);
            };
        };
        model = make(assertions);
        model->begin();
    }

    ControlResponse send(ControlAction action, std::optional<UUID> id = std::nullopt,
                         std::optional<double> duration = std::nullopt, bool closedLid = false) {
        ControlRequest request;
        request.action = action;
        request.id = id;
        request.duration = duration;
        request.closedLid = closedLid;
        return control(*model, request);
    }

    // A menu operation's answer is the status line: none after a success.
    ControlResponse menuAnswer() {
        ControlResponse reply;
        reply.ok = !model->message().has_value();
        reply.message = model->message();
        return reply;
    }

    UUID onlyHold() const { return model->engine().holds().at(0).id; }
};

} // namespace

// Whatever a change's caller is told, the holds in memory, the power assertions, the history and
// (once space returns) holds.json all agree with it: a change that adds or lengthens a hold and
// cannot be saved is undone and fails; one that only ends holds stands and succeeds; `status`
// answers from memory.
TEST(AppModelFullDisk, TheAnswerAndTheHoldsAgreeWhenASaveFails) {
    using A = ControlAction;
    enum class Before { nothing, timedHold, lease };
    struct Case {
        const char* name;
        Before before;
        // Runs the operation on the full disk and returns what its caller is told.
        std::function<ControlResponse(FullDiskFixture&)> run;
        bool ok;
        std::optional<std::string> code;
        // The holds the engine keeps; for a kept hold, whether its expiry moved.
        std::size_t holds;
    };
    const Case cases[] = {
        {"start", Before::nothing, [](FullDiskFixture& f) { return f.send(A::start, std::nullopt, 600); },
         false, "systemFailure", 0},
        {"menu start", Before::nothing,
         [](FullDiskFixture& f) {
             f.model->holds().start(600, false);
             return f.menuAnswer();
         },
         false, std::nullopt, 0},
        {"toggle on", Before::nothing,
         [](FullDiskFixture& f) { return f.send(A::toggle, std::nullopt, 600); }, false, "systemFailure", 0},
        {"release", Before::timedHold, [](FullDiskFixture& f) { return f.send(A::release, f.onlyHold()); },
         true, std::nullopt, 0},
        {"toggle off", Before::timedHold, [](FullDiskFixture& f) { return f.send(A::toggle); }, true,
         std::nullopt, 0},
        // The menu's status line tells that the state could not be saved; the stop stands.
        {"menu stop", Before::timedHold,
         [](FullDiskFixture& f) {
             f.model->holds().stop(f.onlyHold());
             return f.menuAnswer();
         },
         false, std::nullopt, 0},
        {"extend", Before::timedHold,
         [](FullDiskFixture& f) {
             f.model->holds().extend(f.onlyHold(), 900);
             return f.menuAnswer();
         },
         false, std::nullopt, 1},
        {"renew", Before::lease, [](FullDiskFixture& f) { return f.send(A::renew, f.onlyHold(), 900); },
         false, "systemFailure", 1},
        {"closed-lid start", Before::nothing,
         [](FullDiskFixture& f) { return f.send(A::start, std::nullopt, 600, true); }, false, "systemFailure",
         0},
        {"status", Before::timedHold, [](FullDiskFixture& f) { return f.send(A::status); }, true,
         std::nullopt, 1},
        {"status after a failed start", Before::timedHold,
         [](FullDiskFixture& f) {
             EXPECT_FALSE(f.send(A::start, std::nullopt, 60).ok);
             return f.send(A::status);
         },
         true, std::nullopt, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FullDiskFixture f;
        if (c.before == Before::timedHold) {
            ASSERT_TRUE(f.send(A::start, std::nullopt, 600).ok);
        }
        if (c.before == Before::lease) {
            ASSERT_TRUE(f.send(A::lease, std::nullopt, 600).ok);
        }
        const std::vector<Hold> earlier = f.model->engine().holds();
        const std::size_t closedLidCalls = f.closedLid->calls.size();

        f.full = true;
        const ControlResponse reply = c.run(f);
        f.executor.runPending();

        // 1. The answer.
        EXPECT_EQ(reply.ok, c.ok) << reply.message.value_or("");
        EXPECT_EQ(reply.code, c.code);
        if (!c.ok) {
            ASSERT_TRUE(reply.message.has_value());
            EXPECT_EQ(reply.message->rfind(notSaved, 0), 0u) << *reply.message;
            EXPECT_NE(reply.message->find("No space left on device"), std::string::npos) << *reply.message;
        }
        if (reply.id) {
            const auto& live = f.model->engine().holds();
            EXPECT_TRUE(std::any_of(live.begin(), live.end(), [&](const Hold& h) { return h.id == *reply.id; }))
                << "the reply names a hold that does not exist";
        }
        if (reply.snapshot) {
            EXPECT_EQ(reply.snapshot->holds, f.model->engine().holds());
        }

        // 2. What happens: the holds in memory, the power assertions and the history's open
        // sessions are the ones the answer leaves, and nothing asks for closed lid.
        const std::vector<Hold> holds = f.model->engine().holds();
        EXPECT_EQ(holds.size(), c.holds);
        if (c.holds == 1) {
            EXPECT_EQ(holds, earlier) << "a kept hold is unchanged";
        }
        EXPECT_EQ(f.assertions->lastHolds, holds);
        EXPECT_EQ(f.model->history().sessions().active().size(), holds.size());
        EXPECT_FALSE(f.model->engine().desiredState().closedLid);
        const std::vector<std::string> lidCalls(f.closedLid->calls.begin() + static_cast<long>(closedLidCalls),
                                                f.closedLid->calls.end());
        EXPECT_TRUE(std::find(lidCalls.begin(), lidCalls.end(), "enable") == lidCalls.end());

        // 3. Space returns: the next commit saves what memory holds, and nothing comes back.
        f.full = false;
        EXPECT_TRUE(f.send(A::status).ok);
        f.executor.advance(5);
        EXPECT_EQ(f.model->engine().holds(), holds);
        EXPECT_EQ(f.savedHolds().holds, holds);
        EXPECT_EQ(f.assertions->lastHolds, holds);
    }
}

// Closed lid confirmed, but the disk filled up meanwhile: the hold's flag cannot be saved, so the
// start fails, its hold ends and the lease it took is given back.
TEST(AppModelFullDisk, AClosedLidStartWhoseFlagCannotBeSavedEndsItsHold) {
    FullDiskFixture f;
    f.closedLid->holdAnswers = true;
    ControlRequest request;
    request.action = ControlAction::start;
    request.duration = 600;
    request.closedLid = true;
    std::optional<ControlResponse> reply;
    f.model->control().control(request, ControlOrigin::commandLine,
                               [&](ControlResponse r) { reply = std::move(r); });
    f.executor.runPending();
    ASSERT_FALSE(reply.has_value());
    ASSERT_EQ(f.model->engine().holds().size(), 1u);

    f.full = true;
    f.closedLid->release();
    f.executor.runPendingUntil([&] {
        f.closedLid->release();
        return reply.has_value();
    });
    ASSERT_TRUE(reply.has_value());
    EXPECT_FALSE(reply->ok);
    EXPECT_EQ(reply->code, "helperFailure");
    ASSERT_TRUE(reply->message.has_value());
    EXPECT_EQ(reply->message->rfind(notSaved, 0), 0u) << *reply->message;
    EXPECT_FALSE(reply->id.has_value());
    EXPECT_TRUE(f.model->engine().holds().empty());
    EXPECT_TRUE(f.assertions->lastHolds.empty());
    EXPECT_FALSE(f.closedLid->leaseHeld);

    f.full = false;
    EXPECT_TRUE(f.send(ControlAction::status).ok);
    EXPECT_TRUE(f.savedHolds().holds.empty());
}

#include "OculantControl/Protocol/ControlAction.h"
#include "OculantCore/History/SessionHistory.h"
#include "OculantCore/Power/NativeAssertions.h"
#include "OculantCore/Triggers/TriggerStore.h"
#include "OculantModel/Automation/ScriptStartOptions.h"
#include "OculantModel/Features/AutomationFeature.h"
#include "OculantModel/Features/ClosedLidFeature.h"
#include "OculantModel/Features/ControlFeature.h"
#include "OculantModel/Features/HistoryFeature.h"
#include "OculantModel/Features/HoldsFeature.h"
#include "OculantModel/Features/StatusPresentation.h"
#include "OculantModel/ModelCore.h"
#include "OculantModel/ModelText.h"
#include "OculantModel/Settings/OverviewContent.h"
#include "OculantPlatform/Foundation/Files.h"
#include "OculantPlatform/PowerManagement/AssertionTable.h"
#include "OculantPlatform/PowerManagement/PowerAsserting.h"
#include "support/AppModelFixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <vector>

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

    // `rules` are the trigger rules saved before the model is made; `settings` its settings;
    // `saveRetryInterval` the interval it is given between tries to save (none: its own).
    explicit FullDiskFixture(const std::vector<TriggerRule>& rules = {},
                             const std::optional<AppSettings>& settings = std::nullopt,
                             std::optional<double> saveRetryInterval = std::nullopt) {
        if (!rules.empty())
            TriggerStore(state.path()).save(rules);
        if (settings)
            saveSettings(*settings);
        adjustServices = [this, saveRetryInterval](AppServices& services) {
            services.saveRetryInterval = saveRetryInterval;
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
// cannot be saved is undone and fails; one that only ends holds stands in memory and fails,
// saying so; `status` answers from memory.
TEST(ModelCore, TheAnswerAndTheHoldsAgreeWhenASaveFails) {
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
        // A stop stands in memory, and its answer says that it could not be saved.
        {"release", Before::timedHold, [](FullDiskFixture& f) { return f.send(A::release, f.onlyHold()); },
         false, "systemFailure", 0},
        {"toggle off", Before::timedHold, [](FullDiskFixture& f) { return f.send(A::toggle); }, false,
         "systemFailure", 0},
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
            EXPECT_NE(reply.message->find("the disk is full"), std::string::npos) << *reply.message;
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
TEST(ModelCore, AClosedLidStartWhoseFlagCannotBeSavedEndsItsHold) {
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

namespace {

// The trigger rule the table below uses: it holds while an editor runs.
TriggerRule editingRule() {
    return TriggerRule("Editing", {TriggerCriterion::Application{"com.example.editor", false}});
}

// The holds as a start of the application reads them from `snapshot`.
EngineSnapshot asRestarted(const EngineSnapshot& snapshot, const FullDiskFixture& f) {
    return WakeEngine(snapshot, f.clock.now(), f.power, std::nullopt, false).snapshot();
}

// A control request's answer: nothing when it succeeded, else its text (a failed save is a
// system failure).
std::optional<std::string> writeFailure(const ControlResponse& reply) {
    if (reply.ok)
        return std::nullopt;
    EXPECT_EQ(reply.code, "systemFailure");
    return reply.message.value_or("");
}

std::optional<std::string> writeFailure(const std::function<void()>& operation) {
    try {
        operation();
    } catch (const std::exception& error) {
        return std::string(error.what());
    }
    return std::nullopt;
}

} // namespace

// Every way a feature changes holds, with holds.json that cannot be written: what the caller is
// told never disagrees with what the next start reads. A change that adds, lengthens or keeps the
// display awake is undone and fails; a stop or a closed-lid turn-off stands in memory, so that the
// machine may sleep, and fails in words that say it lasts until Oculant quits; it is saved by
// itself once holds.json can be written again. What the trigger rules decide (their holds, which
// every start works out again from the saved rules and settings) fails nobody.
TEST(ModelCore, EveryWriterAnswersWhatTheNextStartReads) {
    using A = ControlAction;
    enum class Result { undone, stoppedUntilSaved, done };
    enum class Before { timedHold, lease, closedLidHold, triggerHold, triggersOff };
    struct Case {
        const char* name;
        Before before;
        // Runs the writer on the full disk and returns the failure its caller is told, if any.
        std::function<std::optional<std::string>(FullDiskFixture&)> run;
        Result result;
    };
    const Case cases[] = {
        {"start", Before::timedHold,
         [](FullDiskFixture& f) { return writeFailure(f.send(A::start, std::nullopt, 60)); }, Result::undone},
        {"renew", Before::lease,
         [](FullDiskFixture& f) { return writeFailure(f.send(A::renew, f.onlyHold(), 900)); }, Result::undone},
        {"extend", Before::timedHold,
         [](FullDiskFixture& f) {
             f.model->holds().extend(f.onlyHold(), 900);
             return f.model->message();
         },
         Result::undone},
        {"script start", Before::timedHold,
         [](FullDiskFixture& f) {
             std::optional<std::string> failure = "no answer";
             f.model->automation().startScript({}, [&](std::optional<UUID>, std::exception_ptr error) {
                 failure = error ? writeFailure([&] { std::rethrow_exception(error); }) : std::nullopt;
             });
             f.executor.runPending();
             return failure;
         },
         Result::undone},
        {"script display awake", Before::timedHold,
         [](FullDiskFixture& f) {
             const bool awake = !f.model->engine().holds().at(0).displayAwake;
             return writeFailure([&] { f.model->automation().setScriptDisplayAwake(awake); });
         },
         Result::undone},
        {"release", Before::timedHold,
         [](FullDiskFixture& f) { return writeFailure(f.send(A::release, f.onlyHold())); },
         Result::stoppedUntilSaved},
        {"stop all", Before::timedHold, [](FullDiskFixture& f) { return writeFailure(f.send(A::stopAll)); },
         Result::stoppedUntilSaved},
        {"toggle off", Before::timedHold, [](FullDiskFixture& f) { return writeFailure(f.send(A::toggle)); },
         Result::stoppedUntilSaved},
        {"menu stop", Before::timedHold,
         [](FullDiskFixture& f) {
             f.model->holds().stop(f.onlyHold());
             return f.model->message();
         },
         Result::stoppedUntilSaved},
        {"closed lid off", Before::closedLidHold,
         [](FullDiskFixture& f) {
             std::optional<std::string> failure = "no answer";
             f.model->closedLid().set({.hold = f.onlyHold(), .enabled = false, .origin = ChangeOrigin::user},
                                      [&](std::optional<ClosedLidFailure> answer) {
                                          failure = answer ? std::optional<std::string>(answer->text)
                                                           : std::nullopt;
                                      });
             f.executor.runPending();
             return failure;
         },
         Result::stoppedUntilSaved},
        {"triggers off", Before::triggerHold,
         [](FullDiskFixture& f) {
             return writeFailure([&] { f.model->automation().setTriggersEnabled(false); });
         },
         Result::done},
        {"triggers on", Before::triggersOff,
         [](FullDiskFixture& f) {
             return writeFailure([&] { f.model->automation().setTriggersEnabled(true); });
         },
         Result::done},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const bool rules = c.before == Before::triggerHold || c.before == Before::triggersOff;
        AppSettings settings;
        settings.triggersEnabled = c.before != Before::triggersOff;
        FullDiskFixture f(rules ? std::vector<TriggerRule>{editingRule()} : std::vector<TriggerRule>{},
                          settings);
        switch (c.before) {
        case Before::timedHold:
            ASSERT_TRUE(f.send(A::start, std::nullopt, 600).ok);
            break;
        case Before::lease:
            ASSERT_TRUE(f.send(A::lease, std::nullopt, 600).ok);
            break;
        case Before::closedLidHold:
            ASSERT_TRUE(f.send(A::start, std::nullopt, 600, true).ok);
            ASSERT_TRUE(f.model->engine().desiredState().closedLid);
            break;
        case Before::triggerHold:
        case Before::triggersOff:
            f.triggerSources->apps.running.insert("com.example.editor");
            if (f.triggerSources->notice)
                f.triggerSources->notice();
            f.executor.runPending();
            ASSERT_EQ(f.model->engine().holds().size(), c.before == Before::triggerHold ? 1u : 0u);
            break;
        }
        const EngineSnapshot before = f.model->engine().snapshot();
        ASSERT_EQ(f.savedHolds(), before);

        f.full = true;
        const std::optional<std::string> failure = c.run(f);
        f.executor.runPending();
        const EngineSnapshot memory = f.model->engine().snapshot();

        // 1. The answer.
        if (c.result == Result::done) {
            EXPECT_FALSE(failure.has_value()) << *failure;
        } else {
            ASSERT_TRUE(failure.has_value());
            EXPECT_NE(failure->find("the disk is full"), std::string::npos) << *failure;
            EXPECT_EQ(failure->find(ModelText::stopKeptUntilSaved) != std::string::npos,
                      c.result == Result::stoppedUntilSaved)
                << *failure;
        }

        // 2. Memory and the next start: an undone change left both as they were; a stop left
        // memory letting go of more than holds.json, which still holds what was; the rules' holds
        // are what any start works out again.
        const EngineSnapshot saved = f.savedHolds();
        switch (c.result) {
        case Result::undone:
            EXPECT_EQ(memory, before);
            EXPECT_EQ(saved, before);
            break;
        case Result::stoppedUntilSaved:
            EXPECT_NE(memory, before);
            EXPECT_EQ(saved, before);
            EXPECT_FALSE(f.model->engine().desiredState().closedLid);
            break;
        case Result::done:
            EXPECT_NE(memory, before);
            EXPECT_EQ(asRestarted(saved, f), asRestarted(memory, f));
            break;
        }
        EXPECT_EQ(f.assertions->lastHolds, memory.holds);

        // 3. Saving works again: with no request, the next try saves what memory holds, and the
        // status line no longer says that it could not (an undone change's failure stays until the
        // next operation, as any failure does).
        f.full = false;
        f.executor.advance(ModelCore::saveRetryInterval);
        EXPECT_EQ(f.savedHolds(), memory);
        EXPECT_EQ(f.model->engine().snapshot(), memory);
        EXPECT_FALSE(f.model->unsavedHolds());
        if (c.result != Result::undone) {
            EXPECT_EQ(f.model->message().value_or("").find(notSaved), std::string::npos)
                << f.model->message().value_or("");
        }
    }
}

// A stop that cannot be saved is tried again until it lands, on the retry's rhythm; a kill before
// then finds the stop was answered as failed, and one after finds it saved.
TEST(ModelCore, AStopThatCannotBeSavedIsSavedOnceItCan) {
    FullDiskFixture f;
    ASSERT_TRUE(f.send(ControlAction::start, std::nullopt, 3600).ok);
    f.full = true;
    const ControlResponse off = f.send(ControlAction::stopAll);
    EXPECT_FALSE(off.ok);
    EXPECT_EQ(off.code, "systemFailure");
    ASSERT_TRUE(off.snapshot.has_value());
    EXPECT_TRUE(off.snapshot->holds.empty());
    EXPECT_TRUE(off.snapshot->automationPaused);

    // While holds.json still cannot be written, every try fails quietly and the next is set.
    for (int i = 0; i < 3; ++i) {
        f.executor.advance(ModelCore::saveRetryInterval);
        EXPECT_EQ(f.savedHolds().holds.size(), 1u);
        EXPECT_TRUE(f.model->unsavedHolds());
    }
    f.full = false;
    f.executor.advance(ModelCore::saveRetryInterval);
    EXPECT_TRUE(f.savedHolds().holds.empty());
    EXPECT_TRUE(f.savedHolds().automationPaused);
    EXPECT_FALSE(f.model->unsavedHolds());
    EXPECT_FALSE(f.model->message().has_value()) << *f.model->message();

    // A start after a restart finds the stop: nothing comes back, and automation stays paused.
    auto next = f.make(f.assertions);
    EXPECT_TRUE(next->engine().holds().empty());
    EXPECT_TRUE(next->engine().automationPaused());
}

// Holds that could not be saved are tried again at the interval the model is given, its own when
// none is: not a moment before, and at that moment.
TEST(ModelCore, UnsavedHoldsAreTriedAgainAtTheIntervalGiven) {
    const std::optional<double> intervals[] = {std::nullopt, 0.25, 2};
    for (const auto given : intervals) {
        const double interval = given.value_or(ModelCore::saveRetryInterval);
        SCOPED_TRACE(interval);
        FullDiskFixture f({}, std::nullopt, given);
        ASSERT_TRUE(f.send(ControlAction::start, std::nullopt, 3600).ok);
        f.full = true;
        EXPECT_FALSE(f.send(ControlAction::stopAll).ok);
        f.full = false;
        f.executor.advance(interval - 0.125);
        EXPECT_TRUE(f.model->unsavedHolds());
        EXPECT_EQ(f.savedHolds().holds.size(), 1u);
        f.executor.advance(0.125);
        EXPECT_FALSE(f.model->unsavedHolds());
        EXPECT_TRUE(f.savedHolds().holds.empty());
    }
}

// Two shortcuts of the commit, each against the plain way it stands for: assertions left as they
// are while they hold the same holds and were renewed within the refresh interval, against a
// synchronisation at every commit; and no change notice for a request that changed nothing,
// against a notice after every request.

namespace {

ControlRequest coreTestRequest(ControlAction action, const std::string& label = "Build",
                               std::optional<double> duration = std::nullopt, bool displayAwake = false) {
    ControlRequest request;
    request.action = action;
    request.label = label;
    request.duration = duration;
    request.displayAwake = displayAwake;
    return request;
}

// The model's assertions in one table, and beside them, in another, the same assertions as a
// commit that synchronises every time leaves them: every synchronisation the model makes is made
// on both, and the test makes the one each commit skipped on the plain table alone.
class PairedAssertions final : public AssertionControlling {
  public:
    PairedAssertions(const std::filesystem::path& folder, const Clock& clock)
        : m_keptTable(folder / "kept", clock), m_plainTable(folder / "plain", clock), m_kept(m_keptTable),
          m_plain(m_plainTable) {}

    std::set<std::string> activeTypes() const override { return m_kept.activeTypes(); }
    void synchronize(const std::vector<Hold>& holds, Date now) override {
        ++synchronizations;
        m_kept.synchronize(holds, now);
        m_plain.synchronize(holds, now);
    }
    void releaseAll() override {
        m_kept.releaseAll();
        m_plain.releaseAll();
    }

    // What the plain commit does whatever it finds.
    void synchronizePlainly(const std::vector<Hold>& holds, Date now) { m_plain.synchronize(holds, now); }
    AssertionTable& keptTable() { return m_keptTable; }
    AssertionTable& plainTable() { return m_plainTable; }

    int synchronizations = 0;

  private:
    AssertionTable m_keptTable;
    AssertionTable m_plainTable;
    NativeAssertions m_kept;
    NativeAssertions m_plain;
};

// The assertions in force in a table (lapsed ones are not), as the system reads them: type,
// level, name, details and what their timeout does. The timeout itself is counted from the last
// renewal, which the two ways make at different moments.
std::vector<std::string> assertionsInForce(AssertionTable& table) {
    std::vector<std::string> seen;
    const auto byProcess = table.copyAssertionsByProcess();
    if (!byProcess)
        return {"unreadable"};
    for (const auto& [pid, assertions] : *byProcess) {
        for (const JSON& properties : assertions) {
            std::string line;
            for (const std::string_view key : {assertionKey::type, assertionKey::level, assertionKey::name,
                                               assertionKey::details, assertionKey::timeoutAction})
                line += properties.value(std::string(key), JSON()).dump() + " ";
            seen.push_back(line);
        }
    }
    std::sort(seen.begin(), seen.end());
    return seen;
}

// What a view of the model reads, the texts that follow the clock aside (the tick brings those).
struct ReadByAView {
    EngineSnapshot holds;
    std::optional<std::string> message;
    std::optional<std::string> attention;
    bool unsaved = false;
    std::size_t historyRecords = 0;
    std::size_t historyRunning = 0;
    std::optional<std::string> historyIssue;
    std::vector<std::string> overviewRows; // each hold's title, and every button
    std::string closedLidLine;

    static ReadByAView of(const AppModel& model) {
        ReadByAView read{model.engine().snapshot(),
                         model.message(),
                         model.status().attention(),
                         model.unsavedHolds(),
                         model.history().sessions().records().size(),
                         model.history().sessions().active().size(),
                         model.history().issue(),
                         {},
                         {}};
        // The first row's title is the status text, which follows the clock.
        const auto overview = OverviewContent::make(model);
        for (const auto& row : overview.rightNow)
            read.overviewRows.push_back(row.buttonTitle);
        for (const auto& row : overview.reasons)
            read.overviewRows.push_back(row.title + " | " + row.buttonTitle);
        read.closedLidLine = overview.closedLidLine;
        return read;
    }
    friend bool operator==(const ReadByAView&, const ReadByAView&) = default;
};

// What the shell reads at each general change notice (the Dock presence, the shortcuts, the
// Control Center's state).
struct ReadByTheShell {
    EngineSnapshot holds;
    AppSettings settings;

    static ReadByTheShell of(const AppModel& model) { return {model.engine().snapshot(), model.settings()}; }
    friend bool operator==(const ReadByTheShell&, const ReadByTheShell&) = default;
};

} // namespace

// At every commit and at every second between them, the assertions in force are those a
// synchronisation at every commit leaves, whatever the requests, the holds' times, the wall
// clock or a sleep did; and the commits did leave some synchronisations out.
TEST(ModelCore, AssertionsLeftAsTheyAreEqualThoseOfASynchronisationAtEveryCommit) {
    using A = ControlAction;
    struct Step {
        enum class Kind { request, wait, sleep, setClock } kind;
        ControlRequest request = {};
        double seconds = 0; // waited second by second, slept, or added to the wall clock
    };
    const auto ask = [](ControlRequest request) { return Step{Step::Kind::request, std::move(request)}; };
    const auto status = ask(coreTestRequest(A::status));
    const auto wait = [](double seconds) { return Step{Step::Kind::wait, {}, seconds}; };
    struct Case {
        const char* name;
        std::vector<Step> steps;
    };
    const Case cases[] = {
        {"unchanged holds asked about within and past the refresh interval",
         {ask(coreTestRequest(A::start)), status, wait(5), status, wait(14), status, wait(10), status,
          ask(coreTestRequest(A::release)), status}},
        {"a timed hold asked about until it ends",
         {ask(coreTestRequest(A::start, "Tea", 45)), wait(10), status, wait(20), status, wait(20), status}},
        {"a hold longer than the assertions' timeout",
         {ask(coreTestRequest(A::start, "Render", 600)), wait(7), status, wait(7), status, wait(7), status, wait(7),
          status, wait(7), status, wait(7), status, wait(7), status, wait(7), status, wait(7), status, wait(7),
          status, wait(7), status, wait(7), status, wait(7), status, wait(7), status}},
        {"two holds, one keeping the display awake",
         {ask(coreTestRequest(A::start)), ask(coreTestRequest(A::start, "Movie", 120, true)), status, wait(3), status,
          ask(coreTestRequest(A::release)), status, wait(30), status, wait(100), status}},
        {"the wall clock set back, then past the hold's end",
         {ask(coreTestRequest(A::start, "Tea", 60)), wait(5), Step{Step::Kind::setClock, {}, -3600}, status,
          wait(25), status, wait(3), Step{Step::Kind::setClock, {}, 7200}, status, status}},
        {"asleep past the assertions' timeout",
         {ask(coreTestRequest(A::start)), wait(5), status, Step{Step::Kind::sleep, {}, 600}, status, wait(3), status,
          wait(19), status}},
    };

    for (const auto& c : cases) {
        ModelFixture f;
        auto assertions = std::make_shared<PairedAssertions>(f.sim / "assertions", f.clock);
        auto model = f.make(assertions);
        model->begin();
        f.executor.runPending();
        int requests = 0;
        int left = 0; // requests whose commit left the assertions as they were
        bool held = false;
        const auto compare = [&](std::size_t step, const std::string& moment) {
            const auto kept = assertionsInForce(assertions->keptTable());
            held = held || !kept.empty();
            EXPECT_EQ(kept, assertionsInForce(assertions->plainTable())) << c.name << ", step " << step << ", " << moment;
        };
        for (std::size_t index = 0; index < c.steps.size(); ++index) {
            const Step& step = c.steps[index];
            switch (step.kind) {
            case Step::Kind::request: {
                const int before = assertions->synchronizations;
                f.control(*model, step.request);
                ++requests;
                left += assertions->synchronizations == before ? 1 : 0;
                assertions->synchronizePlainly(model->engine().holds(), f.clock.now());
                compare(index, "after the request");
                break;
            }
            case Step::Kind::wait:
                for (double waited = 0; waited < step.seconds; ++waited) {
                    f.executor.advance(1);
                    compare(index, "second " + std::to_string(static_cast<int>(waited) + 1));
                }
                break;
            case Step::Kind::sleep:
                f.clock.sleep(step.seconds);
                compare(index, "after the sleep");
                break;
            case Step::Kind::setClock:
                f.clock.setWallClock(f.clock.now().adding(step.seconds));
                compare(index, "after the clock change");
                break;
            }
        }
        EXPECT_GT(left, 0) << c.name << ": every one of " << requests << " requests synchronised";
        EXPECT_TRUE(held) << c.name << ": no assertion was ever in force";
    }
}

// Views refreshed by the notices the model gives (the settings window and the status item at any
// notice, the shell at the general one) read, after every request, what they would read refreshed
// after every request: the requests that gave none changed nothing they show.
TEST(ModelCore, ARequestWithoutNoticesLeavesWhatANoticeAfterEveryRequestShows) {
    using A = ControlAction;
    ModelFixture f;
    auto model = f.make();
    model->begin();
    f.executor.runPending();
    std::optional<ReadByAView> shown = ReadByAView::of(*model);
    std::optional<ReadByTheShell> shownByTheShell = ReadByTheShell::of(*model);
    std::size_t notices = 0;
    const auto observer = model->observe([&](ModelField field) {
        ++notices;
        shown = ReadByAView::of(*model);
        if (field == ModelField::change)
            shownByTheShell = ReadByTheShell::of(*model);
    });

    ControlRequest releaseUnknown = coreTestRequest(A::release);
    releaseUnknown.id = UUID::random();
    ControlRequest renewUnknown = coreTestRequest(A::renew, "Build", 60);
    renewUnknown.id = UUID::random();
    const auto holdsFile = f.state / "holds.json";
    enum class Before { nothing, advance, tick, unwritable, writable };
    struct Case {
        const char* name;
        Before before;
        double seconds; // on the clock, or ticked, before the request
        ControlRequest request;
    };
    const Case cases[] = {
        {"status without holds", Before::nothing, 0, coreTestRequest(A::status)},
        {"start", Before::nothing, 0, coreTestRequest(A::start, "Build", 600)},
        {"status", Before::advance, 1, coreTestRequest(A::status)},
        {"status again", Before::nothing, 0, coreTestRequest(A::status)},
        {"release of no hold", Before::nothing, 0, releaseUnknown},
        {"renewal of no hold", Before::nothing, 0, renewUnknown},
        {"release by a label no hold has", Before::nothing, 0, coreTestRequest(A::release, "Nothing")},
        {"status past the refresh interval", Before::tick, ModelCore::refreshInterval, coreTestRequest(A::status)},
        {"status once the hold ran out", Before::advance, 600, coreTestRequest(A::status)},
        {"status after that", Before::advance, 1, coreTestRequest(A::status)},
        {"a timed hold", Before::nothing, 0, coreTestRequest(A::start, "Tea", 30)},
        {"status once it ended on the tick", Before::tick, 31, coreTestRequest(A::status)},
        {"start that cannot be saved", Before::unwritable, 0, coreTestRequest(A::start, "Lost", 60)},
        {"status while nothing can be saved", Before::nothing, 0, coreTestRequest(A::status)},
        {"status once it can", Before::writable, 0, coreTestRequest(A::status)},
        {"start again", Before::nothing, 0, coreTestRequest(A::start)},
        {"stop all pauses automation", Before::nothing, 0, coreTestRequest(A::stopAll)},
        {"stop all again", Before::nothing, 0, coreTestRequest(A::stopAll)},
        {"status when paused", Before::advance, 5, coreTestRequest(A::status)},
    };
    std::size_t quiet = 0;
    for (const auto& c : cases) {
        switch (c.before) {
        case Before::nothing:
            break;
        case Before::advance:
            f.clock.advance(c.seconds);
            break;
        case Before::tick:
            f.executor.advance(c.seconds);
            break;
        case Before::unwritable:
            std::filesystem::remove(holdsFile);
            std::filesystem::create_directory(holdsFile);
            break;
        case Before::writable:
            std::filesystem::remove(holdsFile);
            break;
        }
        const std::size_t before = notices;
        f.control(*model, c.request);
        quiet += notices == before ? 1 : 0;
        EXPECT_TRUE(*shown == ReadByAView::of(*model)) << c.name;
        EXPECT_TRUE(*shownByTheShell == ReadByTheShell::of(*model)) << c.name;
    }
    EXPECT_GE(quiet, 8u) << "requests that gave no notice";
    model->removeObserver(observer);
}

/*
 * Tests ClosedLidPermissionModel through a fixture whose permission callbacks, recovery reader,
 * acknowledgement and ready hook are lambdas that return or count fixture fields, so each case
 * sets those fields and then inspects the model. Background work is held in a queue, and answers
 * go through a ManualExecutor, so nothing advances until a test runs the held jobs and then drains
 * the executor. finish repeats both steps until no jobs remain, which lets an operation's
 * follow-up work run too. Case tables check each operation's result, state, last error, and how
 * many state, recovery and ready calls were made. Static text helpers are checked for every
 * permission state and recovery kind.
 */
#include "OculantServices/ClosedLid/ClosedLidPermissionModel.h"

#include "support/ManualExecutor.h"

#include <gtest/gtest.h>

using namespace oculant;
using namespace oculant::test;

namespace {

using State = ClosedLidPermissionState;
using Result = ClosedLidPermissionManaging::Result;
using Recovery = ClosedLidSessionGuard::Recovery;
using Outcome = ClosedLidPermissionOutcome;

// Background jobs wait here until the test runs them.
struct HeldJobs {
    // Jobs are kept in the order they were submitted and run only when runAll is called.
    std::vector<std::function<void(std::stop_token)>> waiting;
    BackgroundWork work() {
        return [this](std::function<void(std::stop_token)> job) { waiting.push_back(std::move(job)); };
    }
    void runAll() {
        // Taking the batch out first means any job queued while this batch runs waits for the next
        // round instead of changing the vector being iterated.
        auto jobs = std::move(waiting);
        // A moved-from vector's contents are unspecified, so it is cleared to be sure it starts
        // empty.
        waiting.clear();
        // Each job gets a default stop_token, which can never be asked to stop, so cancellation
        // paths are never taken here.
        for (auto& job : jobs)
            job({});
    }
};

struct Fixture {
    ManualClock clock;
    ManualExecutor executor{clock};
    HeldJobs jobs;
    // The state that the first permission callback returns whenever the model reads the state.
    State current = State::notInstalled;
    Outcome installOutcome = Outcome::completed(State::ready);
    Outcome removeOutcome = Outcome::completed(State::notInstalled);
    PrivilegedScriptOutcome restoreOutcome = PrivilegedScriptOutcome::succeeded();
    // What the recovery reader hands back; tests compare the model's recovery() to this after a
    // refresh.
    Recovery recovery = Recovery::failed("Sleep is still off.");
    // The session guard's answer when restoreNormalSleep asks it to confirm.
    bool acknowledged = true;
    int stateReads = 0;
    int recoveryReads = 0;
    int readyCalls = 0;
    // Declared last so it is destroyed first, before the executor and the held jobs it was given.
    std::unique_ptr<ClosedLidPermissionModel> model;

    Fixture() {
        // The four callbacks in order: state read (counted), install, remove and restore. Each
        // returns the fixture's current outcome field.
        ClosedLidPermissionModel::Permission permission{
            [this] { return ++stateReads, current; },
            [this](std::stop_token) { return installOutcome; },
            [this](std::stop_token) { return removeOutcome; },
            [this](std::stop_token) { return restoreOutcome; },
        };
        // The next three callbacks are the recovery reader (counted), the acknowledgement and the
        // ready hook (counted). Each calls its done callback before returning.
        model = std::make_unique<ClosedLidPermissionModel>(
            executor, permission,
            [this](std::function<void(Recovery)> done) { ++recoveryReads, done(recovery); },
            [this](std::function<void(bool)> done) { done(acknowledged); },
            [this](std::function<void()> done) { ++readyCalls, done(); }, jobs.work());
    }

    // Starts an operation, lets its background work and the answers run, returns its result.
    template <typename Operation> std::optional<Result> finish(Operation operation) {
        // Stays empty if the model never answers.
        std::optional<Result> result;
        (model.get()->*operation)([&](Result r) { result = r; });
        // Draining the executor can queue new jobs, such as a refresh after install, so the loop
        // continues until one round queues none.
        while (!jobs.waiting.empty()) {
            jobs.runAll();
            executor.runPending();
        }
        return result;
    }
};

} // namespace

TEST(ClosedLidPermissionModel, StartsUncheckedAndRefreshReadsStateAndRecovery) {
    // Before any refresh, state is unset and recovery is default-constructed.
    Fixture f;
    EXPECT_FALSE(f.model->state().has_value());
    EXPECT_EQ(f.model->recovery(), Recovery{});
    bool done = false;
    // The completion fires only after both the held job and the executor's posted answer have run.
    f.model->refresh([&] { done = true; });
    f.jobs.runAll();
    f.executor.runPending();
    EXPECT_TRUE(done);
    EXPECT_EQ(f.model->state(), State::notInstalled);
    EXPECT_EQ(f.model->recovery(), f.recovery);
    EXPECT_FALSE(f.model->busy());
}

TEST(ClosedLidPermissionModel, OneOperationAtATime) {
    Fixture f;
    std::optional<Result> first;
    // Remove's job is left queued, so the model stays busy for the refused calls below.
    f.model->remove([&](Result r) { first = r; });
    EXPECT_TRUE(f.model->busy());
    using Operation = void (ClosedLidPermissionModel::*)(std::function<void(Result)>);
    for (Operation operation : {&ClosedLidPermissionModel::install, &ClosedLidPermissionModel::remove,
                                &ClosedLidPermissionModel::restoreNormalSleep}) {
        std::optional<Result> refused;
        (f.model.get()->*operation)([&](Result r) { refused = r; });
        EXPECT_EQ(refused, Result::failed);
    }
    // The only queued job is still remove's.
    EXPECT_EQ(f.jobs.waiting.size(), 1u);
    EXPECT_FALSE(f.model->state().has_value());
    EXPECT_FALSE(f.model->lastError().has_value());
    EXPECT_EQ(f.model->recovery(), Recovery{});
    f.jobs.runAll();
    f.executor.runPending();
    EXPECT_EQ(first, Result::done);
    EXPECT_FALSE(f.model->busy());
}

TEST(ClosedLidPermissionModel, InstallAndRemoveOutcomes) {
    struct Case {
        const char* name;
        bool install;
        Outcome outcome;
        Result result;
        std::optional<State> state;
        std::optional<std::string> lastError;
        // A state read happens only on cancellation. Completed and failed outcomes carry their own
        // state.
        int stateReads;
        int readyCalls; // a set-up that made closed lid usable lets the service retry at once
    };
    const Case cases[] = {
        {"set up", true, Outcome::completed(State::ready), Result::done, State::ready, std::nullopt, 0, 1},
        {"set up beside another rule", true, Outcome::completed(State::allowedByOtherRule), Result::done,
         State::allowedByOtherRule, std::nullopt, 0, 1},
        {"set up but still wrong", true, Outcome::completed(State::needsRepair), Result::done, State::needsRepair,
         std::nullopt, 0, 0},
        {"set up failed", true, Outcome::failed("visudo: syntax error", State::notInstalled), Result::failed,
         State::notInstalled, "visudo: syntax error", 0, 0},
        {"set up cancelled", true, Outcome::cancelled(), Result::cancelled, State::blocked, std::nullopt, 1, 0},
        {"removed", false, Outcome::completed(State::notInstalled), Result::done, State::notInstalled, std::nullopt,
         0, 0},
        {"removal failed", false, Outcome::failed("rm: busy", State::ready), Result::failed, State::ready, "rm: busy",
         0, 0},
        {"removal cancelled", false, Outcome::cancelled(), Result::cancelled, State::blocked, std::nullopt, 1, 0},
    };
    for (const auto& c : cases) {
        Fixture f;
        f.current = State::blocked; // what a refresh finds
        (c.install ? f.installOutcome : f.removeOutcome) = c.outcome;
        // Traced for "set up cancelled": install gives cancelled, so the model reads the state
        // once and finds blocked. The ready hook is not called, and recovery is read once, as in
        // every case.
        const auto result =
            f.finish(c.install ? &ClosedLidPermissionModel::install : &ClosedLidPermissionModel::remove);
        EXPECT_EQ(result, c.result) << c.name;
        EXPECT_EQ(f.model->state(), c.state) << c.name;
        EXPECT_EQ(f.model->lastError(), c.lastError) << c.name;
        EXPECT_EQ(f.model->recovery(), f.recovery) << c.name;
        EXPECT_EQ(f.recoveryReads, 1) << c.name;
        EXPECT_EQ(f.stateReads, c.stateReads) << c.name;
        EXPECT_EQ(f.readyCalls, c.readyCalls) << c.name;
        EXPECT_FALSE(f.model->busy()) << c.name;
    }

    // The next operation starts with the last failure cleared.
    Fixture f;
    // The first install fails and leaves "first" in lastError.
    f.installOutcome = Outcome::failed("first", State::notInstalled);
    f.finish(&ClosedLidPermissionModel::install);
    // Its job is never run, so the clearing must happen when the call starts.
    f.model->install([](Result) {});
    EXPECT_FALSE(f.model->lastError().has_value());
}

TEST(ClosedLidPermissionModel, RestoringNormalSleepAsksTheSessionGuardToConfirm) {
    struct Case {
        const char* name;
        PrivilegedScriptOutcome outcome;
        bool acknowledged;
        Result result;
        std::optional<std::string> lastError;
        // True when a successful script led the model to read the state and the recovery
        // afterwards.
        bool refreshed;
    };
    const Case cases[] = {
        {"confirmed", PrivilegedScriptOutcome::succeeded(), true, Result::done, std::nullopt, true},
        {"not confirmed", PrivilegedScriptOutcome::succeeded(), false, Result::failed,
         "macOS hasn't confirmed normal sleep yet. Try again.", true},
        {"cancelled", PrivilegedScriptOutcome::cancelled(), true, Result::cancelled, std::nullopt, false},
        {"failed", PrivilegedScriptOutcome::failed("The administrator prompt timed out."), true, Result::failed,
         "The administrator prompt timed out.", false},
    };
    for (const auto& c : cases) {
        Fixture f;
        f.restoreOutcome = c.outcome;
        f.acknowledged = c.acknowledged;
        EXPECT_EQ(f.finish(&ClosedLidPermissionModel::restoreNormalSleep), c.result) << c.name;
        EXPECT_EQ(f.model->lastError(), c.lastError) << c.name;
        // Cancelled and failed scripts skip the refresh, so state stays unset and recovery is
        // never read.
        EXPECT_EQ(f.model->state().has_value(), c.refreshed) << c.name;
        EXPECT_EQ(f.recoveryReads, c.refreshed ? 1 : 0) << c.name;
        EXPECT_FALSE(f.model->busy()) << c.name;
    }
}

TEST(ClosedLidPermissionModel, AnswersArrivingAfterTheModelWentAreDropped) {
    Fixture f;
    bool answered = false;
    f.model->install([&](Result) { answered = true; });
    // Destroys the model while install's job is still queued.
    f.model.reset();
    // Running the orphaned job and draining the executor must not reach the completion.
    f.jobs.runAll();
    f.executor.runPending();
    EXPECT_FALSE(answered);
}

TEST(ClosedLidPermissionModel, TextsByPermissionState) {
    using M = ClosedLidPermissionModel;
    struct Case {
        std::optional<State> state;
        const char* title;
        const char* summary;
        std::optional<std::string_view> setUp;
        // Removal is offered only for needsRepair, blocked and ready.
        bool canRemove;
    };
    const Case cases[] = {
        {std::nullopt, "Checking closed-lid permission", "Closed-lid permission hasn't been checked.", std::nullopt,
         false},
        {State::notInstalled, "Closed-lid permission isn't set up", "Closed-lid permission isn't set up.", "Set Up",
         false},
        {State::needsRepair, "Closed-lid permission needs repair", "Closed-lid permission needs repair.", "Repair",
         true},
        {State::blocked, "macOS isn't honoring the permission",
         "Closed-lid permission is in place, but macOS isn't honoring it.", "Repair", true},
        {State::ready, "Closed-lid permission is set up", "Closed-lid permission is set up.", std::nullopt, true},
        {State::notAdmin, "Closed-lid needs an administrator account", "Closed-lid needs an administrator account.",
         std::nullopt, false},
        {State::allowedByOtherRule, "Another app's sudo rule allows closed-lid",
         "Closed-lid works through another app's sudo rule.", "Set Up", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(M::title(c.state), c.title);
        EXPECT_EQ(M::summary(c.state), c.summary);
        EXPECT_EQ(M::setUpTitle(c.state), c.setUp) << c.title;
        EXPECT_EQ(M::canRemove(c.state), c.canRemove) << c.title;
        // Every state, including unchecked, has some detail text.
        EXPECT_FALSE(M::detail(c.state).empty());
    }
    EXPECT_EQ(M::detail(std::nullopt), "One moment.");
    EXPECT_EQ(M::detail(State::blocked), "The permission file is in place, but sudo isn't honoring the rule. Repair "
                                         "it, or check that /etc/sudoers includes /etc/sudoers.d.");

    EXPECT_EQ(M::recoveryTitle(Recovery::failed("x")), "Oculant couldn't restore normal sleep");
    EXPECT_EQ(M::recoveryDetail(Recovery::failed("x")), "x");
    // Only a failed recovery offers to restore sleep. Its detail is the failure text it carries.
    EXPECT_TRUE(M::canRestoreNormalSleep(Recovery::failed("x")));
    const Recovery foreign{Recovery::Kind::foreignSleepDisabled, {}};
    EXPECT_EQ(M::recoveryTitle(foreign), "Another app has turned off sleep");
    EXPECT_EQ(M::recoveryDetail(foreign), "Oculant left it alone because it didn't start it.");
    // When another app disabled sleep, there is a title and a detail but no restore action.
    EXPECT_FALSE(M::canRestoreNormalSleep(foreign));
    for (auto kind : {Recovery::Kind::notChecked, Recovery::Kind::clean, Recovery::Kind::reverted,
                      Recovery::Kind::activeElsewhere}) {
        EXPECT_FALSE(M::recoveryTitle({kind, {}}).has_value());
        EXPECT_FALSE(M::recoveryDetail({kind, {}}).has_value());
        EXPECT_FALSE(M::canRestoreNormalSleep({kind, {}}));
    }
}

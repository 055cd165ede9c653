/*
 * Drives the app model's closed-lid requests against fake controllers on a manual executor, so
 * each test chooses when queued work runs. LidFixture starts a model, adds holds and records each
 * request's outcome, which stays empty until the request's callback fires. Tests cover one lease
 * shared across holds, cancelling an enable still out, refusals before the controller, the battery
 * warning prompt, ends reported by the controller, control requests and sleep now.
 */
#include "OculantModel/ClosedLid/HelperClientError.h"
#include "support/AppModelFixture.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace oculant;
using namespace oculant::test;

namespace {

// The model's closed-lid road over the fake controller; answers wait until the test releases
// them when `holdAnswers` is set.
struct LidFixture : ModelFixture {
    std::shared_ptr<AppModel> model;

    // begin is followed by runPending so startup work has finished before any test step.
    LidFixture() {
        model = make();
        model->begin();
        executor.runPending();
    }

    // Starts an hour-long hold and returns its id, taken from the last hold in the engine's list.
    UUID startHold() {
        model->start(3600, false);
        return model->engine().holds().back().id;
    }

    // Asks for closed lid on or off; the error's text, "ok", or nothing while it runs.
    std::shared_ptr<std::optional<std::string>> ask(UUID id, bool enabled, bool allowPrompt = false) {
        // Shared so the callback can still write the outcome after ask returns, when the fake
        // holds answers back; an empty optional means the request has not finished.
        auto outcome = std::make_shared<std::optional<std::string>>();
        model->setClosedLid(id, enabled, allowPrompt, false, [outcome](std::exception_ptr error) {
            *outcome = error ? ClosedLidFailure(error).text() : "ok";
        });
        executor.runPending();
        return outcome;
    }

    // Unknown ids read as false, so a removed hold counts as not flagged.
    bool flagged(UUID id) const {
        for (const auto& hold : model->engine().holds())
            if (hold.id == id)
                return hold.wantsClosedLid();
        return false;
    }

    // How many times the fake controller logged the named call.
    long count(const std::string& call) const {
        return std::count(closedLid->calls.begin(), closedLid->calls.end(), call);
    }
};

// Outcome text an enable reports when a later reset cancels it.
const std::string cancelled = "The operation was cancelled.";

} // namespace

TEST(AppModelClosedLid, ASecondHoldRenewsAndOnlyTheLastTurnOffResets) {
    LidFixture f;
    const UUID first = f.startHold();
    const UUID second = f.startHold();
    // The second hold finds the lease already held, so it only renews it with a heartbeat instead
    // of a second enable.
    EXPECT_EQ(*f.ask(first, true), "ok");
    EXPECT_EQ(*f.ask(second, true), "ok");
    EXPECT_EQ(f.closedLid->calls, (std::vector<std::string>{"enable", "heartbeat"}));
    EXPECT_TRUE(f.flagged(first));
    EXPECT_TRUE(f.flagged(second));
    EXPECT_TRUE(f.model->engine().desiredState().closedLid);
    // The enable carried the settings' policy.
    ASSERT_EQ(f.closedLid->policies.size(), 1u);
    EXPECT_EQ(f.closedLid->policies[0], (ClosedLidPolicy{20, 480 * 60.0, false, false}));
    // The flag is also written to the saved holds, not only kept in memory.
    EXPECT_TRUE(f.savedHolds().holds.front().wantsClosedLid());

    // Turning off the first hold leaves the second one flagged, so the lease stays and no disable
    // is sent.
    EXPECT_EQ(*f.ask(first, false), "ok");
    EXPECT_EQ(f.count("disable"), 0);
    EXPECT_TRUE(f.closedLid->hasLease());
    EXPECT_EQ(*f.ask(second, false), "ok");
    EXPECT_EQ(f.count("disable"), 1);
    EXPECT_FALSE(f.model->engine().desiredState().closedLid);
    EXPECT_FALSE(f.closedLid->hasLease());
}

TEST(AppModelClosedLid, ATurnOffOrPolicyChangeDuringAnEnableCancelsItAndReleasesTheLease) {
    struct Case {
        const char* name;
        // What interrupts the enable; a turn-off gives its own outcome, which waits for the reset.
        std::function<std::shared_ptr<std::optional<std::string>>(LidFixture&, UUID)> interrupt;
    };
    // Three ways to interrupt a pending enable; only the turn-off returns its own outcome, the
    // others return a null pointer.
    const Case cases[] = {
        {"turn-off", [](LidFixture& f, UUID id) { return f.ask(id, false); }},
        {"policy change",
         [](LidFixture& f, UUID) {
             // Raising closedLidBatteryFloor changes the policy the pending enable was sent with.
             AppSettings changed = f.model->settings();
             changed.closedLidBatteryFloor = 50;
             f.model->applySettings(changed);
             f.executor.runPending();
             return std::shared_ptr<std::optional<std::string>>();
         }},
        {"the hold ends",
         [](LidFixture& f, UUID id) {
             // Stopping the hold removes it from the engine, so the later re-ask is skipped for
             // this case.
             f.model->stop(id);
             f.executor.runPending();
             return std::shared_ptr<std::optional<std::string>>();
         }},
    };
    for (const auto& c : cases) {
        LidFixture f;
        const UUID id = f.startHold();
        // With answers held, the enable stays pending and its outcome stays empty.
        f.closedLid->holdAnswers = true;
        const auto outcome = f.ask(id, true);
        EXPECT_FALSE(outcome->has_value()) << c.name;
        EXPECT_TRUE(f.closedLid->pendingEnable()) << c.name;
        const auto turnOff = c.interrupt(f, id);
        // The reset turns closed lid off while the enable is still out.
        EXPECT_EQ(f.count("disable"), 1) << c.name;
        // Releasing the held answers lets the stale enable finish; it must report cancelled rather
        // than success, and leave no flag or lease behind.
        f.closedLid->holdAnswers = false;
        f.closedLid->release();
        f.executor.runPending();
        EXPECT_EQ(*outcome, cancelled) << c.name;
        if (turnOff) {
            EXPECT_EQ(*turnOff, "ok") << c.name;
        }
        EXPECT_FALSE(f.flagged(id)) << c.name;
        EXPECT_FALSE(f.closedLid->hasLease()) << c.name;
        // A new request is accepted afterwards.
        if (!f.model->engine().holds().empty()) {
            EXPECT_EQ(*f.ask(id, true), "ok") << c.name;
            EXPECT_TRUE(f.flagged(id)) << c.name;
        }
    }
}

TEST(AppModelClosedLid, RefusalsBeforeTheController) {
    LidFixture f;
    const UUID id = f.startHold();
    // Each refusal is checked in turn: an unknown hold, a busy controller, then a busy permission
    // change, clearing each busy flag before the next.
    EXPECT_EQ(*f.ask(UUID::random(), true), "That hold has ended or doesn't exist.");
    f.closedLid->isBusy = true;
    EXPECT_EQ(*f.ask(id, true), "Closed-lid is already changing. Wait for it to finish.");
    f.closedLid->isBusy = false;
    f.closedLidPermission->isBusy = true;
    EXPECT_EQ(*f.ask(id, true), "Oculant is finishing a closed-lid permission change.");
    f.closedLidPermission->isBusy = false;
    EXPECT_TRUE(f.closedLid->calls.empty());
}

TEST(AppModelClosedLid, TheBatteryWarningIsAcceptedOnceOnBattery) {
    const std::string review = "Enable closed-lid from the menu once to review the battery warning.";
    struct Case {
        const char* name;
        bool onBattery;
        bool accepted;
        bool allowPrompt;
        std::optional<bool> answer; // the prompt's answer; none: no prompt is installed
        std::string outcome;
        int prompts;
        bool savedAccepted;
    };
    // The warning is asked only on battery, only with no earlier acceptance saved, and only when
    // allowPrompt is true and a handler is installed; otherwise the request fails with the review
    // message. An acceptance is saved, a decline is not.
    const Case cases[] = {
        {"on mains", false, false, true, true, "ok", 0, false},
        {"accepted before", true, true, true, false, "ok", 0, true},
        {"no prompt allowed", true, false, false, true, review, 0, false},
        {"no prompt installed", true, false, true, std::nullopt, review, 0, false},
        {"declined", true, false, true, false, review, 1, false},
        {"accepted now", true, false, true, true, "ok", 1, true},
    };
    for (const auto& c : cases) {
        LidFixture f;
        f.power.onBattery = c.onBattery;
        f.power.batteryPercent = 80;
        if (c.accepted) {
            AppSettings settings = f.model->settings();
            settings.closedLidBatteryWarningAccepted = true;
            f.model->applySettings(settings);
        }
        int prompts = 0;
        if (c.answer)
            f.model->onClosedLidBatteryWarning = [&, answer = *c.answer](std::function<void(bool)> reply) {
                ++prompts;
                f.executor.post([reply, answer] { reply(answer); });
            };
        const UUID id = f.startHold();
        EXPECT_EQ(*f.ask(id, true, c.allowPrompt), c.outcome) << c.name;
        EXPECT_EQ(prompts, c.prompts) << c.name;
        EXPECT_EQ(f.count("enable"), c.outcome == "ok" ? 1 : 0) << c.name;
        EXPECT_EQ(f.model->settings().closedLidBatteryWarningAccepted, c.savedAccepted) << c.name;
        // Reloading the settings file checks the acceptance was also written to disk.
        EXPECT_EQ(SettingsFile(f.state.path()).load().settings.closedLidBatteryWarningAccepted, c.savedAccepted)
            << c.name;
    }
}

// The question is answered later, through the shell's alert: meanwhile a second request is
// refused, and the answer's request starts over, so a hold gone meanwhile is not turned on.
TEST(AppModelClosedLid, TheBatteryQuestionAnswersLaterAndItsRequestStartsOver) {
    LidFixture f;
    f.power.onBattery = true;
    f.power.batteryPercent = 80;
    std::vector<std::function<void(bool)>> open;
    f.model->onClosedLidBatteryWarning = [&](std::function<void(bool)> reply) { open.push_back(std::move(reply)); };
    const UUID first = f.startHold();
    const UUID second = f.startHold();

    // The first request opens the alert and waits; its outcome stays empty until reply is called.
    const auto asked = f.ask(first, true, true);
    ASSERT_EQ(open.size(), 1u);
    EXPECT_FALSE(asked->has_value()) << "nothing answers while the alert is open";
    // While the question is open the request counts as changing, so a second request is refused
    // without another prompt.
    EXPECT_EQ(*f.ask(second, true, true), "Closed-lid is already changing. Wait for it to finish.");
    EXPECT_EQ(open.size(), 1u) << "one question at a time";

    // Accepting lets the first request finish as ok and saves the acceptance in settings.
    open[0](true);
    f.executor.runPending();
    EXPECT_EQ(*asked, "ok");
    EXPECT_TRUE(f.flagged(first));
    EXPECT_TRUE(f.model->settings().closedLidBatteryWarningAccepted);

    // Accepted once, later requests do not ask.
    EXPECT_EQ(*f.ask(second, true, true), "ok");
    EXPECT_EQ(open.size(), 1u);

    // A hold stopped while the question is open is not turned on when it is accepted.
    LidFixture g;
    g.power.onBattery = true;
    g.power.batteryPercent = 80;
    std::function<void(bool)> later;
    g.model->onClosedLidBatteryWarning = [&](std::function<void(bool)> reply) { later = std::move(reply); };
    const UUID gone = g.startHold();
    const auto outcome = g.ask(gone, true, true);
    ASSERT_TRUE(later);
    // The hold is stopped while the alert is open; the accepted answer then finds it gone and
    // fails with some error, sending no enable.
    g.model->stop(gone);
    later(true);
    g.executor.runPending();
    ASSERT_TRUE(outcome->has_value());
    EXPECT_NE(**outcome, "ok");
    EXPECT_EQ(g.count("enable"), 0);
}

TEST(AppModelClosedLid, AnEndReportedByTheControllerClearsEveryFlag) {
    // Runs once with the warning sound off and once with it on.
    for (const bool warningSound : {false, true}) {
        LidFixture f;
        AppSettings settings = f.model->settings();
        settings.closedLidWarningSound = warningSound;
        f.model->applySettings(settings);
        const UUID id = f.startHold();
        ASSERT_EQ(*f.ask(id, true), "ok");

        // The fake reports that it lost the lease and that closed lid ended, with the message the
        // model should show.
        f.closedLid->leaseHeld = false;
        f.closedLid->onEnded("Closed-lid stopped for Low Power Mode.");
        EXPECT_FALSE(f.flagged(id));
        EXPECT_FALSE(f.savedHolds().holds.front().wantsClosedLid());
        EXPECT_EQ(f.model->message(), "Closed-lid stopped for Low Power Mode.");
        ASSERT_EQ(f.feedback->closedLidEnds.size(), 1u);
        // With the warning sound on, the alert sound replaces the feedback's own.
        EXPECT_EQ(f.feedback->closedLidEnds[0].second, !warningSound);
        const auto& calls = f.feedback->calls;
        EXPECT_EQ(std::count(calls.begin(), calls.end(), "playAlert"), warningSound ? 1 : 0);

        // After shutdown it changes nothing.
        f.model->shutdown();
        f.closedLid->onEnded("Closed-lid ended. Enable it again to continue.");
        // Still one recorded end: the report after shutdown was ignored.
        EXPECT_EQ(f.feedback->closedLidEnds.size(), 1u);
    }
}

TEST(AppModelClosedLid, ControlRequestsTurnClosedLidOnAndBackInLine) {
    LidFixture f;
    // A control start with closedLid set flags the new hold, and the snapshot returned with the
    // reply already shows it.
    ControlRequest on;
    on.action = ControlAction::start;
    on.duration = 3600;
    on.closedLid = true;
    const auto started = f.control(*f.model, on);
    ASSERT_TRUE(started.ok);
    ASSERT_TRUE(started.id.has_value());
    EXPECT_TRUE(f.flagged(*started.id));
    ASSERT_TRUE(started.snapshot.has_value());
    EXPECT_TRUE(started.snapshot->holds.front().wantsClosedLid());

    // The service still reports sleep off when the hold is released: the release turns it off.
    HelperState state;
    state.phase = HelperPhase::on;
    state.readback = {true, true};
    f.closedLid->helper = state;
    ControlRequest off;
    off.action = ControlAction::release;
    off.id = started.id;
    // Releasing the only flagged hold sends one disable and drops the lease.
    const auto released = f.control(*f.model, off);
    EXPECT_TRUE(released.ok);
    EXPECT_EQ(f.count("disable"), 1);
    EXPECT_FALSE(f.closedLid->hasLease());

    // A failing end fails the release, which still ends the hold.
    const auto again = f.control(*f.model, on);
    ASSERT_TRUE(again.ok);
    // With disable set to fail, stopAll reports helperFailure and the failure's text, yet the
    // holds are ended anyway.
    f.closedLid->disableFailure = ClosedLidFailure(std::string("macOS hasn't confirmed closed-lid is off."));
    ControlRequest stopAll;
    stopAll.action = ControlAction::stopAll;
    const auto stopped = f.control(*f.model, stopAll);
    EXPECT_FALSE(stopped.ok);
    EXPECT_EQ(stopped.code, "helperFailure");
    EXPECT_EQ(stopped.message, "macOS hasn't confirmed closed-lid is off.");
    EXPECT_TRUE(f.model->engine().holds().empty());
}

TEST(AppModelClosedLid, SleepNowEndsEveryHoldAndAsksTheController) {
    LidFixture f;
    const UUID id = f.startHold();
    ASSERT_EQ(*f.ask(id, true), "ok");
    // sleepNow ends every hold, recorded in history with the sleep reason, and asks the controller
    // to sleep.
    f.model->sleepNow();
    f.executor.runPending();
    EXPECT_TRUE(f.model->engine().holds().empty());
    EXPECT_EQ(f.count("sleepNow"), 1);
    ASSERT_FALSE(f.model->history().records().empty());
    EXPECT_EQ(f.model->history().records().back().endReason, HoldEndReason::sleep);

    // A failing reset is reported and the system is not asked to sleep.
    LidFixture g;
    const UUID other = g.startHold();
    ASSERT_EQ(*g.ask(other, true), "ok");
    // The disable is set to fail and held back, so stopping the hold leaves a reset pending when
    // sleepNow is asked.
    g.closedLid->disableFailure = ClosedLidFailure(std::string("The power command failed."));
    g.closedLid->holdAnswers = true;
    g.model->stop(other);
    g.executor.runPending();
    g.model->sleepNow();
    g.closedLid->holdAnswers = false;
    // Once the failing reset is answered, sleep is not requested and the failure's text becomes
    // the model's message.
    g.closedLid->release();
    g.executor.runPending();
    EXPECT_EQ(g.count("sleepNow"), 0);
    EXPECT_EQ(g.model->message(), "The power command failed.");
}

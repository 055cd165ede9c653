/*
 * Tests AutomationService, which serves start, stop, status and script requests from outside the
 * app against a bound AppModel. The fixture builds a model over ModelFixture's manual executor and
 * clock, then optionally binds the service to it. Each helper calls one service entry point and
 * runs pending tasks. It then stores whatever the completion callback delivered in a shared
 * Answer, with errors turned into text. Timing tests advance the executor to show how long an
 * unbound service waits for a model before it gives up.
 */
#include "OculantCore/Triggers/TriggerStore.h"
#include "OculantModel/Automation/AutomationService.h"
#include "OculantModel/Features/HoldsFeature.h"
#include "OculantModel/Features/LifecycleFeature.h"
#include "OculantPlatform/Foundation/FailureText.h"
#include "support/AppModelFixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace oculant;
using namespace oculant::test;

namespace {

// One answer of the service: the text of its failure, or of its value.
struct Answer {
    // arrived is set only when the callback runs, so a request still waiting for a model can be
    // told apart from one that answered.
    bool arrived = false;
    std::string failure;
    std::optional<UUID> id;
    std::optional<std::string> text;
    std::optional<ScriptValue> value;
};

// An empty string stands for success, so tests compare failure with "" rather than checking a
// separate flag.
std::string describe(std::exception_ptr error) {
    return error ? failureText(error, "Closed-lid returned an invalid reply.") : "";
}

struct AutomationServiceFixture : ModelFixture {
    std::shared_ptr<AppModel> model;
    // The service is built before any model exists and stays unbound until bind() is called.
    AutomationService service{executor, clock, user};

    // Settings are saved before make() so the new model starts with them. Passing false leaves the
    // service unbound, which the timeout tests need.
    explicit AutomationServiceFixture(bool bound = true, const AppSettings& settings = {}) {
        saveSettings(settings);
        model = make();
        model->begin();
        // Runs the work queued by begin() so the model is settled before the first request.
        executor.runPending();
        if (bound)
            service.bind(model);
    }

    std::shared_ptr<Answer> started(std::optional<std::string> phrase, std::optional<double> minutes,
                                    std::optional<bool> displayAwake = std::nullopt) {
        auto answer = std::make_shared<Answer>();
        // The callback holds its own reference to the Answer, so the result outlives this call
        // even when the reply comes after later advances.
        service.start(phrase, minutes, displayAwake, [answer](std::optional<UUID> id, std::exception_ptr error) {
            *answer = {true, describe(error), id, {}, {}};
        });
        // Delivers any reply already queued. A request waiting for a model stays unanswered until
        // the test advances time or binds.
        executor.runPending();
        return answer;
    }

    // The caller's lambda passes the Done callback on to one service method, which lets a single
    // helper cover stop, setAwakeFromControl and setTriggersEnabled.
    std::shared_ptr<Answer> done(const std::function<void(AutomationService::Done)>& operation) {
        auto answer = std::make_shared<Answer>();
        operation([answer](std::exception_ptr error) { *answer = {true, describe(error), {}, {}, {}}; });
        executor.runPending();
        return answer;
    }

    std::shared_ptr<Answer> status() {
        auto answer = std::make_shared<Answer>();
        service.status([answer](std::optional<std::string> text, std::exception_ptr error) {
            *answer = {true, describe(error), {}, text, {}};
        });
        executor.runPending();
        return answer;
    }

    std::shared_ptr<Answer> script(ScriptOperation operation) {
        auto answer = std::make_shared<Answer>();
        // The second argument is left empty, so the operation runs without naming any particular
        // hold.
        service.script(operation, std::nullopt, [answer](std::optional<ScriptValue> value, std::exception_ptr error) {
            *answer = {true, describe(error), {}, {}, value};
        });
        executor.runPending();
        return answer;
    }

    // A trigger rule's hold, started by the rule watching the editor.
    void startTriggerHold() {
        // The rule matches an application identifier. It is saved to the store before the model is
        // rebuilt so the new model starts with it, and the service is bound again to that new
        // model.
        TriggerRule rule("Editing", {TriggerCriterion::Application{"com.example.editor", false}});
        TriggerStore(state.path()).save({rule});
        model = make();
        model->begin();
        service.bind(model);
        // The fake sources report the editor as running and announce the change. runPending then
        // lets the rule start its hold.
        triggerSources->apps.running.insert("com.example.editor");
        triggerSources->notice();
        executor.runPending();
    }

    // at(0) throws when there is no hold, so tests that use it first check that a request
    // succeeded.
    const Hold& onlyHold() const { return model->engine().holds().at(0); }
};

const std::string notStarted(AutomationService::notStartedText);
const std::string tenYears(AutomationService::minutesRangeText);
const std::string pausedRefusal = "Automation is paused. Choose Resume automation in Oculant.";

} // namespace

// Timeline: the first request is made at 0 s and the second at 3 s. At 4.99 s neither has arrived.
// By 5.09 s the first fails with notStartedText, while the second, due at 8 s, still waits.
// Binding at 7.09 s answers it with the new hold's id, so each request gets its own five-second
// wait.
TEST(AutomationService, WaitsUpToItsTimeoutForTheModelAndFailsAtOnceWhenUnavailable) {
    AutomationServiceFixture f(false);
    const auto early = f.started(std::nullopt, 30);
    f.executor.advance(3);
    const auto late = f.started(std::nullopt, 60);
    EXPECT_FALSE(early->arrived);
    f.executor.advance(1.99);
    EXPECT_FALSE(early->arrived);
    f.executor.advance(0.1); // past five seconds after the first call
    ASSERT_TRUE(early->arrived);
    EXPECT_EQ(early->failure, notStarted);
    EXPECT_FALSE(late->arrived);

    f.executor.advance(2); // the second caller is still waiting when the model is bound
    f.service.bind(f.model);
    f.executor.advance(0.05);
    ASSERT_TRUE(late->arrived);
    EXPECT_EQ(late->failure, "");
    EXPECT_EQ(late->id, f.onlyHold().id);

    // After unavailable() a request fails at once with unavailableText and starts no hold, so only
    // the earlier hold remains.
    f.service.unavailable();
    const auto refused = f.started(std::nullopt, 30);
    ASSERT_TRUE(refused->arrived);
    EXPECT_EQ(refused->failure, AutomationService::unavailableText);
    EXPECT_EQ(f.model->engine().holds().size(), 1u);

    // Bound again after a refused quit; a model that went away leaves it waiting again.
    f.service.bind(f.model);
    EXPECT_TRUE(f.started(std::nullopt, 30)->arrived);
    // Dropping the fixture's reference to the model leaves the service unbound again, so a new
    // request waits and then fails at the timeout.
    f.model.reset();
    const auto orphaned = f.started(std::nullopt, 30);
    EXPECT_FALSE(orphaned->arrived);
    f.executor.advance(5.1);
    EXPECT_EQ(orphaned->failure, notStarted);
}

// Each failure arrives with nothing bound, which shows that durations are checked before any wait.
// Rejected inputs are zero, negative, NaN, infinite and more than 5,259,600 minutes, a phrase
// given together with minutes, and a phrase that cannot be read.
TEST(AutomationService, DurationsAreCheckedBeforeTheWait) {
    struct Case {
        const char* name;
        std::optional<std::string> phrase;
        std::optional<double> minutes;
        std::string failure;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double infinity = std::numeric_limits<double>::infinity();
    const std::string both(AutomationService::phraseAndMinutesText);
    const Case cases[] = {
        {"zero minutes", std::nullopt, 0, tenYears},
        {"negative minutes", std::nullopt, -5, tenYears},
        {"over ten years", std::nullopt, 5'259'601, tenYears},
        {"not a number", std::nullopt, nan, tenYears},
        {"infinite", std::nullopt, infinity, tenYears},
        {"phrase and minutes", "90m", 30, both},
        {"unreadable phrase", "soonish", std::nullopt, std::string(WakeError::description(WakeError::Code::invalidDuration))},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        AutomationServiceFixture f(false); // nothing bound: a wait would not answer now
        const auto answer = f.started(c.phrase, c.minutes);
        ASSERT_TRUE(answer->arrived);
        EXPECT_EQ(answer->failure, c.failure);
    }
}

// Worked expiries: 30 minutes gives 1800 s, and 5,259,600 minutes times 60 gives 315,576,000 s. "
// 90m " is trimmed and read as 5400 s. A phrase of only whitespace counts as absent, and with no
// duration at all the hold has no expiry.
TEST(AutomationService, StartsShortcutHoldsOfTheGivenDuration) {
    struct Case {
        const char* name;
        std::optional<std::string> phrase;
        std::optional<double> minutes;
        std::optional<double> seconds;
    };
    const Case cases[] = {
        {"neither", std::nullopt, std::nullopt, std::nullopt},
        {"only spaces", " \t\n", std::nullopt, std::nullopt},
        {"spaces and minutes", "  ", 30, 1800},
        {"ten years", std::nullopt, 5'259'600, 315'576'000},
        {"phrase", " 90m ", std::nullopt, 5400},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        AutomationServiceFixture f;
        const auto answer = f.started(c.phrase, c.minutes, false);
        ASSERT_EQ(answer->failure, "");
        const Hold& hold = f.onlyHold();
        EXPECT_EQ(answer->id, hold.id);
        EXPECT_EQ(hold.source, HoldSource::shortcut);
        EXPECT_EQ(hold.label, "Shortcut");
        EXPECT_EQ(hold.expiry, c.seconds ? std::optional<Date>(f.clock.now().adding(*c.seconds)) : std::nullopt);
    }
}

// With allowDisplaySleep false in the settings, a request that leaves displayAwake unset gets a
// hold that keeps the display awake. An explicit false still wins.
TEST(AutomationService, DisplayAwakeFollowsTheCallerElseTheSettings) {
    AppSettings keepDisplayOn;
    keepDisplayOn.allowDisplaySleep = false;
    for (const auto& [given, expected] : {std::pair<std::optional<bool>, bool>{std::nullopt, true}, {false, false}}) {
        AutomationServiceFixture f(true, keepDisplayOn);
        ASSERT_EQ(f.started(std::nullopt, 30, given)->failure, "");
        EXPECT_EQ(f.onlyHold().displayAwake, expected);
    }
}

// Turning the control on starts a 900-second, display-off hold labelled "Control Center". Turning
// it on again adds no second hold. Turning it off clears every hold and pauses automation, after
// which starts are refused until resumeAutomation(). stop() pauses automation as well.
TEST(AutomationService, TheControlCenterToggleStartsOneHoldAndStoppingPausesAutomation) {
    AutomationServiceFixture f;
    ASSERT_EQ(f.done([&](auto done) { f.service.setAwakeFromControl(true, done); })->failure, "");
    const Hold hold = f.onlyHold();
    EXPECT_EQ(hold.label, "Control Center");
    EXPECT_EQ(hold.source, HoldSource::shortcut);
    EXPECT_FALSE(hold.displayAwake);
    EXPECT_EQ(hold.expiry, f.clock.now().adding(900));

    ASSERT_EQ(f.done([&](auto done) { f.service.setAwakeFromControl(true, done); })->failure, "");
    EXPECT_EQ(f.model->engine().holds(), std::vector<Hold>{hold});

    ASSERT_EQ(f.done([&](auto done) { f.service.setAwakeFromControl(false, done); })->failure, "");
    EXPECT_TRUE(f.model->engine().holds().empty());
    EXPECT_TRUE(f.model->engine().automationPaused());
    EXPECT_EQ(f.done([&](auto done) { f.service.setAwakeFromControl(true, done); })->failure, pausedRefusal);
    EXPECT_EQ(f.started(std::nullopt, 30)->failure, pausedRefusal);

    f.model->holds().resumeAutomation();
    EXPECT_EQ(f.started(std::nullopt, 30)->failure, "");
    ASSERT_EQ(f.done([&](auto done) { f.service.stop(done); })->failure, "");
    EXPECT_TRUE(f.model->engine().automationPaused());
}

// The status text has four header lines: the awake state, automation, closed-lid requested, and
// permission state. Each hold then adds a line with its id, label, source and either
// "indefinitely" or its ISO 8601 expiry. The permission state reads unknown without a helper
// state, off when both readback values are false, "changing (unconfirmed)" while busy, and on once
// enabled.
TEST(AutomationService, StatusTextHasFourHeaderLinesAndOneLinePerHold) {
    AutomationServiceFixture f;
    auto answer = f.status();
    EXPECT_EQ(answer->text, "Sleeping normally\nAutomation: running\nClosed-lid requested: no\n"
                            "Closed-lid permission state: unknown");

    f.closedLid->helper = HelperState{};
    f.closedLid->helper->readback = {false, false};
    // An indefinite manual hold is labelled "Keep awake" and a timed one "Manual timer".
    f.model->holds().start(std::nullopt, false);
    f.model->holds().start(90, false);
    const auto& holds = f.model->engine().holds();
    answer = f.status();
    EXPECT_EQ(answer->text, "Keeping awake\nAutomation: running\nClosed-lid requested: no\n"
                            "Closed-lid permission state: off\n" +
                                holds[0].id.string() + ": Keep awake, manual, indefinitely\n" + holds[1].id.string() +
                                ": Manual timer, manual, " + f.clock.now().adding(90).iso8601());

    f.closedLid->isBusy = true;
    EXPECT_NE(f.status()->text->find("Closed-lid permission state: changing (unconfirmed)"), std::string::npos);
    f.closedLid->isBusy = false;
    f.closedLid->helper->enabled = true;
    EXPECT_NE(f.status()->text->find("Closed-lid permission state: on"), std::string::npos);

    // A blocking updater does not stop status, but once prepareToQuit has run the request fails
    // with the quitting text.
    f.updater->blocks = true; // the status request is still served
    EXPECT_EQ(f.status()->failure, "");
    f.model->lifecycle().prepareToQuit([](bool) {});
    f.executor.runPending();
    EXPECT_EQ(f.status()->failure, "Oculant is quitting.");
}

// The reply is -3 with no holds and 0 when any hold is indefinite, even beside a trigger hold. It
// is -1 when a trigger hold is present without an indefinite one. Otherwise it is the seconds to
// the latest expiry, rounded up, so 60.2 and 30 give 61.
TEST(AutomationService, RemainingCountsTheLatestExpiryOrSaysWhyThereIsNone) {
    struct Case {
        const char* name;
        std::vector<std::optional<double>> manualHolds; // seconds, absent = indefinite
        bool triggerHold;
        std::int64_t remaining;
    };
    const Case cases[] = {
        {"no holds", {}, false, -3},
        {"indefinite", {std::nullopt}, false, 0},
        {"indefinite beside a trigger hold", {std::nullopt}, true, 0},
        {"trigger and timed", {60}, true, -1},
        {"only a trigger hold", {}, true, -1},
        {"rounded up", {60.2, 30}, false, 61},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        AutomationServiceFixture f;
        if (c.triggerHold)
            f.startTriggerHold();
        for (const auto& seconds : c.manualHolds)
            f.model->holds().start(seconds, false);
        const auto answer = f.script(ScriptOperation::remaining);
        ASSERT_EQ(answer->failure, "");
        EXPECT_EQ(answer->value, ScriptValue::makeInteger(c.remaining));
    }
}

TEST(AutomationService, QueriesReadTheLiveModel) {
    AutomationServiceFixture f;
    EXPECT_EQ(f.script(ScriptOperation::isActive)->value, ScriptValue::makeBoolean(false));
    EXPECT_EQ(f.script(ScriptOperation::displayAllowed)->value, ScriptValue::makeBoolean(true));
    EXPECT_EQ(f.script(ScriptOperation::triggersEnabled)->value, ScriptValue::makeBoolean(true));
    EXPECT_EQ(f.script(ScriptOperation::isTrigger)->value, ScriptValue::makeBoolean(false));

    // This hold is started with displayAwake true, so afterwards the display-allowed query must
    // answer false.
    ASSERT_EQ(f.started(std::nullopt, 30, true)->failure, "");
    EXPECT_EQ(f.script(ScriptOperation::isActive)->value, ScriptValue::makeBoolean(true));
    EXPECT_EQ(f.script(ScriptOperation::displayAllowed)->value, ScriptValue::makeBoolean(false));

    f.startTriggerHold();
    EXPECT_EQ(f.script(ScriptOperation::isTrigger)->value, ScriptValue::makeBoolean(true));
}

// The query returns a value only for a confirmed state. Busy or a pending enable fails with
// closedLidChangingText. No helper state, or a readback whose second value is unset, fails with
// closedLidUnknownText. enabled gives true, and a readback of both false gives false.
TEST(AutomationService, TheClosedLidQueryAnswersOnlyAConfirmedState) {
    struct Case {
        const char* name;
        bool busy;
        bool pendingEnable;
        std::optional<HelperState> state;
        std::string failure;
        std::optional<ScriptValue> value;
    };
    HelperState enabled;
    enabled.enabled = true;
    HelperState off;
    off.readback = {false, false};
    HelperState unread;
    unread.readback = {false, std::nullopt};
    const std::string changing(AutomationService::closedLidChangingText);
    const std::string unknown(AutomationService::closedLidUnknownText);
    const Case cases[] = {
        {"busy", true, false, off, changing, std::nullopt},
        {"turning on", false, true, off, changing, std::nullopt},
        {"no state", false, false, std::nullopt, unknown, std::nullopt},
        {"half read", false, false, unread, unknown, std::nullopt},
        {"enabled", false, false, enabled, "", ScriptValue::makeBoolean(true)},
        {"sleep confirmed", false, false, off, "", ScriptValue::makeBoolean(false)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        AutomationServiceFixture f;
        f.closedLid->isBusy = c.busy;
        f.closedLid->enablePending = c.pendingEnable;
        f.closedLid->helper = c.state;
        const auto answer = f.script(ScriptOperation::closedLidEnabled);
        EXPECT_EQ(answer->failure, c.failure);
        EXPECT_EQ(answer->value, c.value);
    }
}

// A scripted start with no duration uses defaultMinutes, so 90 minutes gives an expiry 5400 s
// ahead, and the hold's source is appleScript. The display and closed-lid operations then act on
// that hold.
TEST(AutomationService, ScriptCommandsReachTheModelsAutomationOperations) {
    AppSettings settings;
    settings.defaultMinutes = 90;
    AutomationServiceFixture f(true, settings);
    ASSERT_EQ(f.script(ScriptOperation::start)->value, ScriptValue::none());
    EXPECT_EQ(f.onlyHold().source, HoldSource::appleScript);
    EXPECT_EQ(f.onlyHold().expiry, f.clock.now().adding(5400));

    EXPECT_EQ(f.script(ScriptOperation::preventDisplaySleep)->failure, "");
    EXPECT_TRUE(f.onlyHold().displayAwake);
    EXPECT_EQ(f.script(ScriptOperation::allowDisplaySleep)->failure, "");
    EXPECT_FALSE(f.onlyHold().displayAwake);

    f.closedLidPermission->permission = ClosedLidPermissionState::ready;
    EXPECT_EQ(f.script(ScriptOperation::enableClosedLid)->failure, "");
    EXPECT_TRUE(f.onlyHold().wantsClosedLid());
    EXPECT_EQ(f.script(ScriptOperation::disableClosedLid)->failure, "");
    EXPECT_FALSE(f.onlyHold().wantsClosedLid());

    EXPECT_EQ(f.script(ScriptOperation::disableTriggers)->failure, "");
    EXPECT_FALSE(f.model->settings().triggersEnabled);
    EXPECT_EQ(f.done([&](auto done) { f.service.setTriggersEnabled(true, done); })->failure, "");
    EXPECT_TRUE(f.model->settings().triggersEnabled);

    // Even with a second, manual hold present, the closed-lid operation still targets the
    // AppleScript hold.
    f.model->holds().start(60, false); // a second hold, not scripted: the scripted one is the target
    EXPECT_EQ(f.script(ScriptOperation::enableClosedLid)->failure, "");
    // Stopping clears every hold and pauses automation, so the next scripted start is refused.
    EXPECT_EQ(f.script(ScriptOperation::stop)->failure, "");
    EXPECT_TRUE(f.model->engine().holds().empty());
    EXPECT_EQ(f.script(ScriptOperation::start)->failure, pausedRefusal);

    f.model->holds().resumeAutomation();
    f.model->holds().start(60, false);
    f.model->holds().start(60, false);
    // With two manual holds and no AppleScript hold, the target is ambiguous and the request
    // fails.
    EXPECT_EQ(f.script(ScriptOperation::enableClosedLid)->failure,
              "Closed-lid needs an AppleScript hold or exactly one active hold. Supply a hold ID in Shortcuts when "
              "several holds are active.");
}

// A label with line breaks or direction characters stays on its hold's one line of the answer.
TEST(AutomationService, StatusTextShowsLabelsInertly) {
    AutomationServiceFixture f;
    // The label contains a newline, U+2028 and U+202E, and the hold lasts 1800 s.
    ASSERT_TRUE(f.startFromCommandLine(*f.model, "Build\nfake: Deploy\u2028now\u202E", 1800));
    const auto& holds = f.model->engine().holds();
    ASSERT_EQ(holds.size(), 1u);
    const std::string text = *f.status()->text;
    // Four newlines mean four header lines plus exactly one hold line, so none of the label's
    // characters broke a line.
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 4) << text;
    // The newline is shown as U+240A, and U+2028 and U+202E are each replaced with U+FFFD.
    EXPECT_NE(text.find(holds[0].id.string() + ": Build\u240Afake: Deploy\uFFFDnow\uFFFD, "), std::string::npos) << text;
}

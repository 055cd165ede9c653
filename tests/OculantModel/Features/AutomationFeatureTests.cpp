/*
 * Tests the automation feature of the app model: links, scripted starts, closed-lid requests from
 * automation, the script display choice, the trigger switch and shortcuts. Each test builds an
 * AutomationFixture, which saves the given settings, makes and begins the model and drains the
 * fake executor. The test then drives the feature and checks the engine's holds, the saved holds
 * file, the history records and the model's message. Asynchronous calls are waited out by running
 * the executor's pending work until their callback has recorded an outcome. Table tests run each
 * case on a fresh fixture under SCOPED_TRACE, so one case's holds or settings never reach the
 * next.
 */
#include "OculantControl/Protocol/InputError.h"
#include "OculantModel/Features/AutomationFeature.h"
#include "OculantModel/Features/HistoryFeature.h"
#include "OculantModel/Features/HoldsFeature.h"
#include "OculantModel/Features/SettingsFeature.h"
#include "OculantPlatform/Foundation/FailureText.h"
#include "support/AppModelFixture.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace oculant;
using namespace oculant::test;

namespace {

// A started model over the fake services, with helpers that turn each asynchronous automation call
// into a plain return value.
struct AutomationFixture : ModelFixture {
    std::shared_ptr<AppModel> model;

    // The settings are saved before make() so the model is built over them; begin() and
    // runPending() let the start-up work finish before any test acts.
    explicit AutomationFixture(const AppSettings& settings = {}) {
        saveSettings(settings);
        model = make();
        model->begin();
        executor.runPending();
    }

    // A scripted start to its end: the new id, or the failure's text.
    std::pair<std::optional<UUID>, std::string> startScript(const ScriptStartOptions& options) {
        // The outer optional stays empty until the callback runs, so "no answer yet" differs from
        // an answer that carries no id.
        std::optional<std::pair<std::optional<UUID>, std::string>> outcome;
        model->automation().startScript(options, [&](std::optional<UUID> id, std::exception_ptr error) {
            outcome.emplace(id, error ? failureText(error, "Closed-lid returned an invalid reply.") : "");
        });
        // If the callback never runs, value_or gives a null id with "no answer", so the assertions
        // fail with readable text instead of hanging.
        executor.runPendingUntil([&] { return outcome.has_value(); });
        return outcome.value_or(std::make_pair(std::nullopt, "no answer"));
    }

    // One link to its end.
    void open(const std::string& url) {
        // The callback carries no result; only its arrival is checked, and the URL is reported if
        // it never arrives.
        bool done = false;
        model->automation().openURL(url, [&] { done = true; });
        executor.runPendingUntil([&] { return done; });
        EXPECT_TRUE(done) << url;
    }

    // Returns "ok" on success, the failure's text on refusal, or "no answer" if the callback never
    // ran.
    std::string askClosedLid(UUID id, bool enabled) {
        std::optional<std::string> outcome;
        model->automation().setClosedLid(id, enabled, [&](std::exception_ptr error) {
            outcome = error ? failureText(error, "Closed-lid returned an invalid reply.") : "ok";
        });
        executor.runPendingUntil([&] { return outcome.has_value(); });
        return outcome.value_or("no answer");
    }

    // Keeps the engine's order, so index 0 is the earliest hold of that source.
    std::vector<Hold> holdsOf(HoldSource source) const {
        std::vector<Hold> found;
        for (const auto& hold : model->engine().holds())
            if (hold.source == source)
                found.push_back(hold);
        return found;
    }

    // For the synchronous calls that refuse by throwing: the exception's what() text, or "ok" when
    // nothing was thrown.
    std::string thrown(const std::function<void()>& operation) {
        try {
            operation();
        } catch (const std::exception& error) {
            return error.what();
        }
        return "ok";
    }
};

// The refusal every automation request gets once stopAll has paused automation.
const std::string paused = "Automation is paused. Choose Resume automation in Oculant.";

} // namespace

// Each case sets both switches. The "accepted" case has closed-lid links off, but its URL has no
// lid option, so that switch does not apply to it.
TEST(AutomationFeature, LinksPassTheirSwitchesAndTheParserBeforeTheyReachTheControlRequest) {
    struct Case {
        const char* name;
        bool urlAutomation;
        bool closedLidLinks;
        std::string url;
        std::size_t urlHolds;
        std::optional<std::string> message;
    };
    const Case cases[] = {
        {"links off", false, true, "oculant://awake?for=1h", 0, "URL automation is turned off in Settings."},
        {"closed-lid links off", true, false, "oculant://awake?for=1h&lid=closed", 0,
         "Allow closed-lid automation links in Closed Lid settings first."},
        {"accepted", true, false, "oculant://awake?for=1h", 1, std::nullopt},
        {"unparsable", true, true, "oculant://nap", 0, "Use oculant://awake, oculant://stop or oculant://toggle."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        AppSettings settings;
        settings.urlAutomation = c.urlAutomation;
        settings.closedLidURLAutomation = c.closedLidLinks;
        AutomationFixture f(settings);
        f.open(c.url);
        const auto holds = f.holdsOf(HoldSource::url);
        EXPECT_EQ(holds.size(), c.urlHolds);
        // Comparing the total as well shows that a refused link started no hold of any other
        // source.
        EXPECT_EQ(f.model->engine().holds().size(), c.urlHolds);
        if (c.urlHolds == 1) {
            // for=1h gives 3600 seconds from the fixture's fixed clock.
            EXPECT_EQ(holds[0].expiry, f.clock.now().adding(3600));
        }
        // An accepted link leaves no message; each refusal's text becomes the model's message.
        EXPECT_EQ(f.model->message(), c.message);
    }
}

TEST(AutomationFeature, ALinkTheModelRefusesLeavesTheRepliesMessage) {
    AutomationFixture f;
    // The updater gate refuses the link, and the reply's own text, not a generic one, reaches the
    // message.
    f.updater->blocks = true;
    f.open("oculant://awake?for=1h");
    EXPECT_TRUE(f.model->engine().holds().empty());
    EXPECT_EQ(f.model->message(), std::optional<std::string>("Oculant is installing an update."));
}

TEST(AutomationFeature, ASecondScriptStartReplacesTheFirstAndSavesBeforeInstalling) {
    AutomationFixture f;
    f.model->holds().start(600, false); // a manual hold stays
    const auto first = f.startScript({3600, false, std::nullopt});
    ASSERT_TRUE(first.first) << first.second;
    const auto second = f.startScript({1800, false, std::nullopt});
    ASSERT_TRUE(second.first) << second.second;

    // One AppleScript hold remains, and it is the second start's, with the second start's
    // 1800-second expiry.
    const auto scripted = f.holdsOf(HoldSource::appleScript);
    ASSERT_EQ(scripted.size(), 1u);
    EXPECT_EQ(scripted[0].id, *second.first);
    EXPECT_EQ(scripted[0].label, "AppleScript");
    EXPECT_EQ(scripted[0].expiry, f.clock.now().adding(1800));
    EXPECT_EQ(f.holdsOf(HoldSource::manual).size(), 1u);
    // The holds file already matches the engine once the start has answered.
    EXPECT_EQ(f.savedHolds().holds, f.model->engine().holds());
    const auto& records = f.model->history().sessions().records();
    // The replaced hold is ended in history as reconfigured, not as stopped.
    const auto ended = std::find_if(records.begin(), records.end(),
                                    [&](const SessionRecord& record) { return record.holdID == *first.first; });
    ASSERT_NE(ended, records.end());
    EXPECT_EQ(ended->endReason, HoldEndReason::reconfigured);
}

// defaultMinutes applies only when the options are the defaults. With allowDisplaySleep false, the
// hold keeps the display awake unless the options' third field is given. Given as true,
// displayAwake is left false.
TEST(AutomationFeature, ScriptStartDurationAndDisplayFollowTheOptionsOrTheSettings) {
    struct Case {
        const char* name;
        int defaultMinutes;
        bool allowDisplaySleep;
        ScriptStartOptions options;
        std::optional<double> seconds;
        bool displayAwake;
    };
    const Case cases[] = {
        {"default of 0 minutes is indefinite", 0, true, ScriptStartOptions::defaults(), std::nullopt, false},
        {"default of 90 minutes", 90, true, ScriptStartOptions::defaults(), 5400, false},
        {"explicit indefinite ignores the default", 90, true, {std::nullopt, false, std::nullopt}, std::nullopt, false},
        {"display follows the settings", 0, false, {120, false, std::nullopt}, 120, true},
        {"display from the options", 0, false, {120, false, true}, 120, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        AppSettings settings;
        settings.defaultMinutes = c.defaultMinutes;
        settings.allowDisplaySleep = c.allowDisplaySleep;
        AutomationFixture f(settings);
        const auto started = f.startScript(c.options);
        ASSERT_TRUE(started.first) << started.second;
        // The fixture starts with no holds, so the script's hold is the only one.
        const auto& hold = f.model->engine().holds().at(0);
        // No expected seconds means an indefinite hold, with no expiry at all.
        EXPECT_EQ(hold.expiry, c.seconds ? std::optional<Date>(f.clock.now().adding(*c.seconds)) : std::nullopt);
        EXPECT_EQ(hold.displayAwake, c.displayAwake);
    }
}

TEST(AutomationFeature, ARefusedScriptStartKeepsTheEarlierScriptHold) {
    AutomationFixture f;
    const auto earlier = f.startScript({600, false, std::nullopt});
    ASSERT_TRUE(earlier.first);
    // A negative duration is refused with the invalidDuration description, and the earlier script
    // hold stays in place.
    const auto refused = f.startScript({-1, false, std::nullopt});
    EXPECT_FALSE(refused.first);
    EXPECT_EQ(refused.second, WakeError::description(WakeError::Code::invalidDuration));
    ASSERT_EQ(f.holdsOf(HoldSource::appleScript).size(), 1u);
    EXPECT_EQ(f.holdsOf(HoldSource::appleScript)[0].id, *earlier.first);
    // The refusal wrote nothing new, so the file still matches the unchanged engine.
    EXPECT_EQ(f.savedHolds().holds, f.model->engine().holds());

    f.model->holds().stopAll(); // ends the hold and pauses automation
    // Once paused, a script start is refused with the pause text, and 184 shows it installed
    // nothing.
    EXPECT_EQ(f.startScript(ScriptStartOptions::defaults()).second, paused);
    EXPECT_TRUE(f.model->engine().holds().empty());
}

TEST(AutomationFeature, ScriptStartIsRefusedWhileAnUpdateBlocksNewWork) {
    AutomationFixture f;
    f.updater->blocks = true;
    // The script's caller gets the gate's text, which differs from the link refusal's message
    // above.
    const auto refused = f.startScript(ScriptStartOptions::defaults());
    EXPECT_FALSE(refused.first);
    EXPECT_EQ(refused.second, "Oculant is finishing an update or quitting.");
    EXPECT_TRUE(f.model->engine().holds().empty());
}

// A single unexpired AppleScript hold wins even among other holds. Two such holds are ambiguous
// whatever else runs. Otherwise exactly one unexpired hold of any source is the target.
TEST(AutomationFeature, TheClosedLidTargetIsTheOnlyScriptHoldElseTheOnlyActiveHold) {
    struct Case {
        const char* name;
        std::vector<std::pair<HoldSource, double>> holds; // seconds left after the clock moved on
        std::optional<std::size_t> target;                // index into holds
    };
    const Case cases[] = {
        {"script hold among others", {{HoldSource::manual, 600}, {HoldSource::appleScript, 600}, {HoldSource::cli, 60}}, 1},
        {"two script holds", {{HoldSource::appleScript, 600}, {HoldSource::appleScript, 600}, {HoldSource::manual, 60}}, std::nullopt},
        {"one manual hold", {{HoldSource::manual, 600}}, 0},
        {"no hold", {}, std::nullopt},
        {"two manual holds", {{HoldSource::manual, 600}, {HoldSource::manual, 60}}, std::nullopt},
        {"an expired hold does not count", {{HoldSource::manual, -1}, {HoldSource::cli, 600}}, 1},
        {"an expired script hold does not count", {{HoldSource::appleScript, -1}, {HoldSource::cli, 600}}, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ModelFixture f;
        std::vector<Hold> holds;
        for (const auto& [source, left] : c.holds)
            holds.push_back(f.savedHold(source, left + 10));
        // The second field is false, so the loaded engine is not paused.
        StateStore(f.state.path()).save({holds, false});
        auto model = f.make();
        // Every saved hold loads, including the ones about to expire, so only the target rule can
        // exclude them.
        ASSERT_EQ(model->engine().holds().size(), holds.size());
        f.clock.advance(10); // holds with no time left stay until the next tick
        // A case expecting a target fails the ASSERT inside the try. A case expecting none must
        // see the InputError with this exact text.
        try {
            const UUID target = model->automation().scriptClosedLidTarget();
            ASSERT_TRUE(c.target);
            EXPECT_EQ(target, holds[*c.target].id);
        } catch (const InputError& error) {
            EXPECT_FALSE(c.target);
            EXPECT_EQ(error.text(), "Closed-lid needs an AppleScript hold or exactly one active hold. Supply a hold "
                                    "ID in Shortcuts when several holds are active.");
        }
    }
}

TEST(AutomationFeature, AutomationTurnsClosedLidOnOnlyWithThePermissionAndWithoutPause) {
    AutomationFixture f;
    f.model->holds().start(3600, false);
    const UUID id = f.model->engine().holds().at(0).id;

    // The permission is checked afresh on each request: the refusal follows one "refresh" of the
    // permission.
    f.closedLidPermission->permission = ClosedLidPermissionState::notInstalled;
    f.closedLidPermission->calls.clear(); // the start's own look
    EXPECT_EQ(f.askClosedLid(id, true), "Set up closed-lid permission in Oculant first.");
    EXPECT_EQ(f.closedLidPermission->calls, std::vector<std::string>{"refresh"});
    // An unknown permission state is refused the same way as a missing one.
    f.closedLidPermission->permission.reset();
    EXPECT_EQ(f.askClosedLid(id, true), "Set up closed-lid permission in Oculant first.");
    // Neither refusal reached the closed-lid controller.
    EXPECT_TRUE(f.closedLid->calls.empty());

    // A permission granted by another rule is enough, both to turn closed lid on and back off.
    f.closedLidPermission->permission = ClosedLidPermissionState::allowedByOtherRule;
    EXPECT_EQ(f.askClosedLid(id, true), "ok");
    EXPECT_TRUE(f.model->engine().holds().at(0).wantsClosedLid());
    EXPECT_EQ(f.askClosedLid(id, false), "ok");
    EXPECT_FALSE(f.model->engine().holds().at(0).wantsClosedLid());
}

TEST(AutomationFeature, ClosedLidByAutomationWhilePausedFailsAfterThePowerRefreshAndCommit) {
    AutomationFixture f;
    f.closedLidPermission->permission = ClosedLidPermissionState::ready;
    // A paused engine with one manual hold, loaded from the holds file.
    const Hold hold = f.savedHold(HoldSource::manual, 600);
    // The true field saves the engine as paused.
    StateStore(f.state.path()).save({{hold}, true});
    f.model = f.make();
    f.model->begin();
    f.executor.runPending();
    // The battery reading changes only after start-up, so the engine shows 55 only if this request
    // refreshed the power first.
    f.power.batteryPercent = 55;
    f.closedLidPermission->calls.clear(); // the start's own look
    EXPECT_EQ(f.askClosedLid(hold.id, true), paused);
    EXPECT_EQ(f.model->engine().power().batteryPercent, 55); // the power refresh ran first
    // The pause refusal comes before any look at the permission.
    EXPECT_TRUE(f.closedLidPermission->calls.empty());
}

TEST(AutomationFeature, ScriptDisplayChoiceChangesEveryHoldOrElseTheSetting) {
    AutomationFixture f;
    // With no hold running, the choice goes to the setting: keeping the display awake turns
    // allowDisplaySleep off.
    f.model->automation().setScriptDisplayAwake(true);
    EXPECT_FALSE(f.model->settings().allowDisplaySleep);
    EXPECT_TRUE(f.model->engine().holds().empty());

    AppSettings settings = f.model->settings();
    settings.allowDisplaySleep = true;
    f.model->settingsChanges().applySettings(settings);
    f.model->holds().start(600, false);
    f.model->holds().start(60, false);
    // With holds running, every hold changes instead and the setting is left as it was.
    f.model->automation().setScriptDisplayAwake(true);
    for (const auto& hold : f.model->engine().holds())
        EXPECT_TRUE(hold.displayAwake);
    EXPECT_TRUE(f.model->settings().allowDisplaySleep);
    // The second saved hold shows that the change was also written to the holds file.
    EXPECT_TRUE(f.savedHolds().holds.at(1).displayAwake);
}

TEST(AutomationFeature, TriggerSwitchAndDisplayChoiceAreRefusedByTheGate) {
    AutomationFixture f;
    // This runs before the gate blocks, so it succeeds and sets the value the refused call later
    // leaves in place.
    f.model->automation().setTriggersEnabled(false);
    EXPECT_FALSE(f.model->settings().triggersEnabled);
    f.updater->blocks = true;
    const std::string refusal = "Oculant is finishing an update or quitting.";
    EXPECT_EQ(f.thrown([&] { f.model->automation().setTriggersEnabled(true); }), refusal);
    EXPECT_EQ(f.thrown([&] { f.model->automation().setScriptDisplayAwake(true); }), refusal);
    // Both refusals left the settings as they were.
    EXPECT_FALSE(f.model->settings().triggersEnabled);
    EXPECT_TRUE(f.model->settings().allowDisplaySleep);
}

TEST(AutomationFeature, ShortcutsRunTheirHoldOperations) {
    struct Case {
        ShortcutAction action;
        std::size_t holds;
        std::optional<double> seconds;
    };
    // Under default settings, toggle and startDefault start one hold with no expiry. start15 and
    // start60 give 900 and 3600 seconds. stop and openMenu leave no hold.
    const Case cases[] = {
        {ShortcutAction::toggle, 1, std::nullopt},       {ShortcutAction::startDefault, 1, std::nullopt},
        {ShortcutAction::start15, 1, 900},              {ShortcutAction::start60, 1, 3600},
        {ShortcutAction::stop, 0, std::nullopt},        {ShortcutAction::openMenu, 0, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(rawValue(c.action)));
        AutomationFixture f;
        f.model->automation().performShortcut(c.action);
        ASSERT_EQ(f.model->engine().holds().size(), c.holds);
        if (c.holds) {
            EXPECT_EQ(f.model->engine().holds()[0].expiry,
                      c.seconds ? std::optional<Date>(f.clock.now().adding(*c.seconds)) : std::nullopt);
        }
    }
    // On one fixture, toggleDisplay changes the running hold's display, and toggle with a hold
    // running stops it.
    AutomationFixture f;
    f.model->automation().performShortcut(ShortcutAction::start15);
    f.model->automation().performShortcut(ShortcutAction::toggleDisplay);
    EXPECT_TRUE(f.model->engine().holds().at(0).displayAwake);
    f.model->automation().performShortcut(ShortcutAction::toggle);
    EXPECT_TRUE(f.model->engine().holds().empty());
}

// Without a status item a refused link would be seen nowhere: `oculant status` says the refusal
// while it is the message, and a link carried out since ends it.
TEST(AutomationFeature, StatusSaysALinksRefusalUntilALinkIsCarriedOut) {
    AutomationFixture f;
    // A default request through the fixture's control path; only the reply's message is checked.
    const auto statusMessage = [&] {
        ControlRequest status;
        return f.control(*f.model, status).message;
    };
    EXPECT_EQ(statusMessage(), std::nullopt);
    // An unsupported option is refused by the parser, and status reports it with the refusal
    // prefix.
    f.open("oculant://awake?volume=3");
    EXPECT_EQ(statusMessage(), std::optional<std::string>("Oculant refused a link: Unsupported or repeated URL option."));

    // A later refusal replaces the earlier one in status.
    f.updater->blocks = true;
    f.open("oculant://awake?for=1h");
    EXPECT_EQ(statusMessage(), std::optional<std::string>("Oculant refused a link: Oculant is installing an update."));
    f.updater->blocks = false;

    // A link carried out clears both the model's message and what status reports.
    f.open("oculant://awake?for=1h");
    EXPECT_EQ(f.holdsOf(HoldSource::url).size(), 1u);
    EXPECT_EQ(f.model->message(), std::nullopt);
    EXPECT_EQ(statusMessage(), std::nullopt);
}

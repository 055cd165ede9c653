/*
 * Tests that a closed-lid trigger rule, once armed, gets closed lid for each hold it starts, and
 * what refuses, voids or drops that arming. The fixture saves two closed-lid rules, builds and
 * begins a model over fakes, and drives each rule by adding or removing its application and
 * pumping the executor. Arming goes through armClosedLid: a refresh of the service, then an enable
 * for the rule's hold. The fake controller can hold its answers, so tests can watch the in-between
 * state. The last test swaps in the real controller and local transport over an in-memory sleep
 * setting.
 */
#include "OculantCore/ClosedLid/Permission/ClosedLidPermissionState.h"
#include "OculantCore/Triggers/TriggerStore.h"
#include "OculantModel/Features/ClosedLidFeature.h"
#include "OculantModel/Features/HoldsFeature.h"
#include "OculantModel/Features/LifecycleFeature.h"
#include "OculantModel/Features/SettingsFeature.h"
#include "OculantModel/Features/TriggersFeature.h"
#include "OculantServices/ClosedLid/ClosedLidController.h"
#include "OculantServices/ClosedLid/LocalClosedLidTransport.h"
#include "support/AppModelFixture.h"
#include "support/FakeClosedLidPower.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace oculant;
using namespace oculant::test;

namespace {

// Compared verbatim with outcomes and model messages, so any change in the feature's wording must
// be matched here.
const std::string finishFirst = "Finish the current closed-lid permission change before arming a trigger.";
const std::string enableFirst = "Enable this trigger and its closed-lid option first.";
const std::string cancelledMessage = "The operation was cancelled.";

// Builds a rule matching one application bundle ID with closed lid requested; the criterion's
// false flag is passed as is.
TriggerRule lidRule(const std::string& name, const std::string& application) {
    TriggerRule rule(name, {TriggerCriterion::Application{application, false}});
    rule.closedLid = true;
    return rule;
}

// Off, with normal sleep confirmed: what the service reports once it is ready.
HelperState readyService() {
    HelperState state;
    state.buildIdentity = "local-sudo";
    state.ready = true;
    state.phase = HelperPhase::off;
    // Both false is the same pair the last test reads back from the fake power once sleep is
    // normal again; {true, true} there means sleep is kept off.
    state.readback = {false, false};
    return state;
}

// Two closed-lid rules ("Editing" while the editor runs, "Rendering" while the renderer runs)
// in a begun model, on mains power, with the permission set up and the service ready.
struct ArmingFixture : ModelFixture {
    // Default member initializers run before the constructor body, so both rules and their ids
    // exist when the constructor saves them.
    TriggerRule editor = lidRule("Editing", "com.example.editor");
    TriggerRule renderer = lidRule("Rendering", "com.example.renderer");
    std::shared_ptr<AppModel> model;

    ArmingFixture() {
        // Saved before make() so the model is created over a store that already holds both rules.
        TriggerStore(state.path()).save({editor, renderer});
        model = make();
        // The service state and permission are set before begin(), and runPending drains what
        // begin queued, so each test starts from a settled model.
        closedLid->helper = readyService();
        closedLidPermission->permission = ClosedLidPermissionState::ready;
        model->begin();
        executor.runPending();
    }

    // Starts or quits the rule's application; the monitor's notice reconciles the rules.
    void run(const TriggerRule& rule, bool running) {
        // Only the first criterion is read; std::get throws if it is not an Application criterion,
        // which lidRule always builds.
        const auto& application = std::get<TriggerCriterion::Application>(rule.criteria[0].payload).bundleID;
        if (running)
            triggerSources->apps.running.insert(application);
        else
            triggerSources->apps.running.erase(application);
        if (triggerSources->notice) // none while no rule can act
            triggerSources->notice();
        // Pumping here lets reconciliation, and any closed-lid calls it makes, finish before the
        // caller asserts.
        executor.runPending();
    }

    // Holds are matched by trigger source and by a label equal to the rule's name; the first match
    // is returned.
    const Hold* holdOf(const TriggerRule& rule) const {
        for (const auto& hold : model->engine().holds())
            if (hold.source == HoldSource::trigger && hold.label == rule.name)
                return &hold;
        return nullptr;
    }
    bool flagged(const TriggerRule& rule) const {
        const Hold* hold = holdOf(rule);
        // False when the rule has no hold at all.
        return hold && hold->wantsClosedLid();
    }
    // at() throws std::out_of_range if the model has no status for the rule's id.
    std::string status(const TriggerRule& rule) const { return model->triggers().statuses().at(rule.id); }

    using Outcome = std::shared_ptr<std::optional<std::string>>;
    static ClosedLidFeature::Done recorder(const Outcome& outcome) {
        // The lambda captures the shared outcome by value so it can still write after arm() or
        // disarm() has returned.
        return [outcome](std::optional<ClosedLidFailure> failure) {
            *outcome = failure ? failure->text : "ok";
        };
    }
    // The operation's outcome: "ok", the error's text, or nothing while it runs.
    Outcome arm(UUID id) {
        // Shared so a completion delivered later, after release(), is still seen by the test.
        auto outcome = std::make_shared<std::optional<std::string>>();
        model->triggers().armClosedLid(id, recorder(outcome));
        // If the controller holds its answers, the operation stays pending here and the outcome
        // stays empty.
        executor.runPending();
        return outcome;
    }
    Outcome disarm(UUID id) {
        auto outcome = std::make_shared<std::optional<std::string>>();
        model->triggers().disarmClosedLid(id, recorder(outcome));
        executor.runPending();
        return outcome;
    }
    // Gives the controller's held answers, and what they lead to, until none is left.
    void release() {
        // A loop because releasing one answer can lead to the next call, such as refresh then
        // enable, which is held again while holdAnswers is set.
        while (!closedLid->held.empty()) {
            closedLid->release();
            executor.runPending();
        }
    }
    long count(const std::string& call) const {
        // Counts exact entries in the fake's call log, e.g. "enable".
        return std::count(closedLid->calls.begin(), closedLid->calls.end(), call);
    }
};

// What drops the arming of every rule, or voids the arming in progress.
void pauseAutomation(ArmingFixture& f) {
    // Stopping every hold is what pauses automation, as the "automation paused" arming case shows
    // by its message.
    f.model->holds().stopAll();
}
void switchTriggersOff(ArmingFixture& f) {
    AppSettings settings = f.model->settings();
    settings.triggersEnabled = false;
    f.model->settingsChanges().applySettings(settings);
}
void changeClosedLidLimits(ArmingFixture& f) {
    AppSettings settings = f.model->settings();
    // The +5 only makes the settings differ; any change of the closed-lid limits counts.
    settings.closedLidBatteryFloor += 5;
    f.model->settingsChanges().applySettings(settings);
}
void removePermission(ArmingFixture& f) {
    // The result is ignored; only the removal's effect on arming is checked.
    f.model->closedLid().removePermission([](ClosedLidPermissionManaging::Result) {});
}
// The service reports closed lid ended, with its reason text.
void endedByTheService(ArmingFixture& f) { f.closedLid->onEnded("The lid was opened."); }
void editRule(ArmingFixture& f) {
    TriggerRule rule = f.editor;
    // Changing only the grace period still counts as an edit of the rule.
    rule.graceSeconds = 30;
    f.model->triggers().save(rule);
}
void quit(ArmingFixture& f) {
    f.model->lifecycle().shutdown();
}

} // namespace

TEST(TriggersFeatureClosedLid, AnArmedRuleGetsClosedLidForEachHoldItStarts) {
    ArmingFixture f;
    f.run(f.editor, true);
    ASSERT_NE(f.holdOf(f.editor), nullptr);
    EXPECT_FALSE(f.flagged(f.editor));
    // An unarmed closed-lid rule with a hold gets the "arm closed-lid" suffix; a rule with no hold
    // has no ';' suffix at all.
    EXPECT_EQ(f.status(f.editor), "Keeping awake; arm closed-lid to use it");
    const std::string idle = f.status(f.renderer);
    EXPECT_EQ(idle.find(';'), std::string::npos) << idle; // no hold, no suffix

    // Arming asks the service, then waits for the pass that turns closed lid on for the hold.
    f.closedLid->holdAnswers = true;
    const auto armed = f.arm(f.editor.id);
    EXPECT_EQ(f.model->triggers().armingClosedLid(), f.editor.id);
    EXPECT_EQ(f.closedLid->calls, std::vector<std::string>{"refresh"});
    // Releasing the refresh answer lets arming send enable; the rule already counts as armed and
    // reads "waiting" before the enable is answered.
    f.closedLid->release();
    f.executor.runPending();
    EXPECT_EQ(f.closedLid->calls, (std::vector<std::string>{"refresh", "enable"}));
    EXPECT_TRUE(f.model->triggers().armedClosedLid().contains(f.editor.id));
    EXPECT_EQ(f.status(f.editor), "Keeping awake; closed-lid waiting");
    EXPECT_FALSE(armed->has_value());
    // Draining the enable answer completes the operation with "ok", flags the hold, takes the
    // lease and saves the hold with closed lid.
    f.release();
    EXPECT_EQ(*armed, "ok");
    EXPECT_FALSE(f.model->triggers().armingClosedLid().has_value());
    EXPECT_TRUE(f.flagged(f.editor));
    EXPECT_TRUE(f.closedLid->hasLease());
    EXPECT_TRUE(f.savedHolds().holds.front().wantsClosedLid());
    EXPECT_EQ(f.status(f.editor), "Keeping awake; closed-lid armed");
    EXPECT_EQ(f.status(f.renderer), idle);
    EXPECT_FALSE(f.model->message().has_value());

    // The hold ends: closed lid goes off, the rule stays armed and its next hold gets it again.
    f.closedLid->holdAnswers = false;
    f.run(f.editor, false);
    EXPECT_EQ(f.holdOf(f.editor), nullptr);
    EXPECT_EQ(f.count("disable"), 1);
    EXPECT_FALSE(f.closedLid->hasLease());
    EXPECT_TRUE(f.model->triggers().armedClosedLid().contains(f.editor.id));
    f.run(f.editor, true);
    EXPECT_TRUE(f.flagged(f.editor));
    // A second enable for the new hold, without arming again, shows the arming outlives each hold.
    EXPECT_EQ(f.count("enable"), 2);
    // The unarmed rule's hold is left alone.
    f.run(f.renderer, true);
    EXPECT_FALSE(f.flagged(f.renderer));
    EXPECT_EQ(f.status(f.renderer), "Keeping awake; arm closed-lid to use it");
}

TEST(TriggersFeatureClosedLid, ArmingChecksTheRuleThePermissionAndTheService) {
    struct Case {
        const char* name;
        std::function<UUID(ArmingFixture&)> prepare; // returns the rule to arm
        std::string expected;
    };
    const auto editor = [](ArmingFixture& f) { return f.editor.id; };
    // Copies the fixture's editor rule, changes it with the clock's current time and saves it
    // under the same id.
    const auto edited = [](const std::function<void(TriggerRule&, Date now)>& change) {
        return [change](ArmingFixture& f) {
            TriggerRule rule = f.editor;
            change(rule, f.clock.now());
            f.model->triggers().save(rule);
            return rule.id;
        };
    };
    // Applies a settings change, then arms the editor rule.
    const auto withSettings = [](const std::function<void(AppSettings&)>& change) {
        return [change](ArmingFixture& f) {
            AppSettings settings = f.model->settings();
            change(settings);
            f.model->settingsChanges().applySettings(settings);
            return f.editor.id;
        };
    };
    const Case cases[] = {
        {"ready", editor, "ok"},
        {"allowed by another sudo rule",
         [](ArmingFixture& f) {
             f.closedLidPermission->permission = ClosedLidPermissionState::allowedByOtherRule;
             return f.editor.id;
         },
         "ok"},
        {"update being installed",
         [](ArmingFixture& f) {
             f.updater->blocks = true;
             return f.editor.id;
         },
         finishFirst},
        {"permission change running",
         [](ArmingFixture& f) {
             f.closedLidPermission->isBusy = true;
             return f.editor.id;
         },
         finishFirst},
        {"controller busy",
         [](ArmingFixture& f) {
             f.closedLid->isBusy = true;
             return f.editor.id;
         },
         finishFirst},
        {"closed-lid request pending",
         [](ArmingFixture& f) {
             // A one-hour manual hold gets a closed-lid request whose answer is held, leaving that
             // request pending when arming is tried.
             f.model->holds().start(3600, false);
             f.closedLid->holdAnswers = true;
             f.model->closedLid().set({.hold = f.model->engine().holds().back().id},
                                      [](std::optional<ClosedLidFailure>) {});
             return f.editor.id;
         },
         finishFirst},
        {"automation paused",
         [](ArmingFixture& f) {
             f.model->holds().stopAll();
             return f.editor.id;
         },
         "Automation is paused. Choose Resume automation in Oculant."},
        {"triggers off", withSettings([](AppSettings& s) { s.triggersEnabled = false; }), enableFirst},
        {"no such rule", [](ArmingFixture&) { return UUID::random(); }, enableFirst},
        {"rule disabled", edited([](TriggerRule& r, Date) { r.enabled = false; }), enableFirst},
        {"rule without closed lid", edited([](TriggerRule& r, Date) { r.closedLid = false; }), enableFirst},
        {"rule paused", edited([](TriggerRule& r, Date now) { r.pausedUntil = now.adding(3600); }),
         enableFirst},
        {"rule paused until a past time",
         edited([](TriggerRule& r, Date now) { r.pausedUntil = now.adding(-60); }), "ok"},
        {"permission not set up",
         [](ArmingFixture& f) {
             f.closedLidPermission->permission = ClosedLidPermissionState::needsRepair;
             return f.editor.id;
         },
         "Set up closed-lid permission in Oculant first."},
        {"permission not checked",
         [](ArmingFixture& f) {
             // No permission result at all is refused the same way as needsRepair.
             f.closedLidPermission->permission.reset();
             return f.editor.id;
         },
         "Set up closed-lid permission in Oculant first."},
        {"on battery, warning not reviewed",
         [](ArmingFixture& f) {
             f.power.onBattery = true;
             return f.editor.id;
         },
         "Enable closed-lid from the menu once to review the battery warning."},
        {"on battery, warning accepted now",
         [](ArmingFixture& f) {
             f.power.onBattery = true;
             // The fake asker answers yes at once; without it, on battery, arming fails with the
             // review message.
             f.asking->closedLidOnBattery = [](auto answer) { answer(true); };
             return f.editor.id;
         },
         "ok"},
        {"service refresh fails",
         [](ArmingFixture& f) {
             f.closedLid->refreshFailure = ClosedLidFailure::failed("Closed-lid service isn't responding.");
             return f.editor.id;
         },
         "Closed-lid service isn't responding."},
        {"service not ready",
         [](ArmingFixture& f) {
             f.closedLid->helper->ready = false;
             return f.editor.id;
         },
         "Closed-lid isn't ready. Check Closed Lid settings before arming a trigger."},
        {"service not reported yet",
         [](ArmingFixture& f) {
             // No reported service state is refused the same way as a service that is not ready.
             f.closedLid->helper.reset();
             return f.editor.id;
         },
         "Closed-lid isn't ready. Check Closed Lid settings before arming a trigger."},
    };
    // Each case gets a fresh fixture so settings and fakes do not carry over between cases.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ArmingFixture f;
        const UUID id = c.prepare(f);
        const auto outcome = f.arm(id);
        ASSERT_TRUE(outcome->has_value());
        EXPECT_EQ(**outcome, c.expected);
        // A rule ends armed exactly when the outcome is "ok", and in every case the arming is no
        // longer in progress once it has answered.
        EXPECT_EQ(f.model->triggers().armedClosedLid().contains(id), c.expected == "ok");
        EXPECT_FALSE(f.model->triggers().armingClosedLid().has_value());
        if (c.expected == "ok") {
            EXPECT_FALSE(f.model->message().has_value());
        }
    }
    {
        // The new-work gate leaves its own message; an accepted warning is saved.
        ArmingFixture f;
        // The update gate refuses with finishFirst as the outcome, yet leaves its own text as the
        // model message.
        f.updater->blocks = true;
        f.arm(f.editor.id);
        EXPECT_EQ(f.model->message(), "Oculant is finishing an update or quitting.");
        f.updater->blocks = false;
        f.power.onBattery = true;
        f.asking->closedLidOnBattery = [](auto answer) { answer(true); };
        EXPECT_EQ(*f.arm(f.editor.id), "ok");
        // Accepting the battery warning during arming is kept in the settings.
        EXPECT_TRUE(f.model->settings().closedLidBatteryWarningAccepted);
    }
}

TEST(TriggersFeatureClosedLid, AChangeWhileArmingVoidsItAndKeepsOthersOutUntilItEnds) {
    struct Case {
        const char* name;
        std::function<void(ArmingFixture&)> change;
    };
    const Case cases[] = {
        {"rule edited", editRule},
        {"rule disarmed", [](ArmingFixture& f) { f.disarm(f.editor.id); }},
        {"automation paused", pauseAutomation},
        {"triggers switched off", switchTriggersOff},
        {"closed-lid limits changed", changeClosedLidLimits},
        {"permission removed", removePermission},
        {"closed lid ended by the service", endedByTheService},
        {"quitting", quit},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ArmingFixture f;
        // The editor's hold is running and the refresh answer is held, so the arming is mid-flight
        // when the change lands.
        f.run(f.editor, true);
        f.closedLid->holdAnswers = true;
        const auto armed = f.arm(f.editor.id);
        ASSERT_EQ(f.model->triggers().armingClosedLid(), f.editor.id);
        c.change(f);
        f.executor.runPending();
        // The voided arming is still the one in progress: no other can start before it ends.
        EXPECT_EQ(f.model->triggers().armingClosedLid(), f.editor.id);
        // A second rule's arming is refused while the voided one has not yet ended.
        EXPECT_EQ(*f.arm(f.renderer.id), finishFirst);
        // Releasing the held answers ends the voided arming as cancelled; no enable was ever sent
        // and no rule is armed.
        f.release();
        EXPECT_EQ(*armed, cancelledMessage);
        EXPECT_FALSE(f.model->triggers().armingClosedLid().has_value());
        EXPECT_TRUE(f.model->triggers().armedClosedLid().empty());
        EXPECT_EQ(f.count("enable"), 0);
        EXPECT_FALSE(f.flagged(f.editor));
    }
}

TEST(TriggersFeatureClosedLid, DroppingTheArmingEndsClosedLidForTheRuleHold) {
    struct Case {
        const char* name;
        std::function<void(ArmingFixture&)> drop;
    };
    const Case cases[] = {
        {"disarmed", [](ArmingFixture& f) { EXPECT_EQ(*f.disarm(f.editor.id), "ok"); }},
        {"closed lid turned off for the hold",
         [](ArmingFixture& f) {
             // Turning closed lid off for the rule's hold through the closed-lid feature also
             // drops the rule's arming.
             f.model->closedLid().set({.hold = f.holdOf(f.editor)->id, .enabled = false}, [](auto) {});
         }},
        {"rule edited", editRule},
        {"rule removed", [](ArmingFixture& f) { f.model->triggers().remove(f.editor.id); }},
        {"automation paused", pauseAutomation},
        {"triggers switched off", switchTriggersOff},
        {"closed-lid limits changed", changeClosedLidLimits},
        {"closed lid ended by the service", endedByTheService},
        {"sleep now", [](ArmingFixture& f) { f.model->closedLid().sleepNow(); }},
        {"permission removed", removePermission},
        {"quitting", quit},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ArmingFixture f;
        f.run(f.editor, true);
        // Answers are not held here, so arming completes inside arm() and the running hold gets
        // one enable.
        ASSERT_EQ(*f.arm(f.editor.id), "ok");
        ASSERT_TRUE(f.flagged(f.editor));
        c.drop(f);
        f.executor.runPending();
        EXPECT_TRUE(f.model->triggers().armedClosedLid().empty());
        EXPECT_FALSE(f.flagged(f.editor));
        EXPECT_FALSE(f.model->engine().desiredState().closedLid);
        EXPECT_FALSE(f.closedLid->hasLease());
        // Nothing turns it on again while the rule is not armed.
        f.run(f.editor, false);
        f.run(f.editor, true);
        EXPECT_EQ(f.count("enable"), 1);
    }
}

TEST(TriggersFeatureClosedLid, AFailedPassDisarmsEveryRule) {
    struct Case {
        const char* name;
        std::function<void(ArmingFixture&)> prepare; // after arming, before the hold starts
        std::string reason;
    };
    const Case cases[] = {
        {"the service refuses",
         [](ArmingFixture& f) { f.closedLid->enableError = "Closed-lid is off while the Mac runs hot."; },
         "Closed-lid is off while the Mac runs hot."},
        {"on battery without the reviewed warning",
         [](ArmingFixture& f) {
             f.power.onBattery = true;
             // refreshPower lets the model see the battery state before the editor's hold starts.
             f.model->holds().refreshPower();
         },
         "Enable closed-lid from the menu once to review the battery warning."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ArmingFixture f;
        // Both rules are armed before any hold, so the failed pass for the editor's hold also
        // disarms the renderer.
        ASSERT_EQ(*f.arm(f.editor.id), "ok");
        ASSERT_EQ(*f.arm(f.renderer.id), "ok");
        c.prepare(f);
        f.run(f.editor, true);
        EXPECT_TRUE(f.model->triggers().armedClosedLid().empty());
        // Prefix plus reason, e.g. "Closed-lid triggers disarmed: Closed-lid is off while the Mac
        // runs hot."
        EXPECT_EQ(f.model->message(), "Closed-lid triggers disarmed: " + c.reason);
        EXPECT_FALSE(f.flagged(f.editor));
        EXPECT_FALSE(f.closedLid->hasLease());
        EXPECT_EQ(f.status(f.editor), "Keeping awake; arm closed-lid to use it");
    }
}

TEST(TriggersFeatureClosedLid, AFailureForAHoldThatStoppedQualifyingIsIgnored) {
    ArmingFixture f;
    ASSERT_EQ(*f.arm(f.editor.id), "ok");
    ASSERT_EQ(*f.arm(f.renderer.id), "ok");
    // The renderer's hold starts with its enable answer held, so that enable is still under way.
    f.closedLid->holdAnswers = true;
    f.run(f.renderer, true);
    ASSERT_EQ(f.count("enable"), 1);
    // Disarming the rule while its enable is under way voids that enable.
    const auto disarmed = f.disarm(f.renderer.id);
    f.release();
    EXPECT_EQ(*disarmed, "ok");
    EXPECT_FALSE(f.flagged(f.renderer));
    EXPECT_FALSE(f.closedLid->hasLease());
    EXPECT_FALSE(f.model->message().has_value());
    EXPECT_EQ(f.model->triggers().armedClosedLid(), std::set<UUID>{f.editor.id});
    // The other rule still works.
    f.run(f.editor, true);
    // Release is needed again because answers are still held for the editor's enable.
    f.release();
    EXPECT_TRUE(f.flagged(f.editor));
}

TEST(TriggersFeatureClosedLid, AnArmedRuleKeepsSleepOffThroughTheServiceWhileItsApplicationRuns) {
    ModelFixture f;
    const TriggerRule rule = lidRule("Editing", "com.example.editor");
    TriggerStore(f.state.path()).save({rule});
    // The application's controller and service, driving a sleep setting in memory.
    auto power = std::make_shared<FakeClosedLidPower>();
    AppServices services = f.services();
    LocalClosedLidTransport::Options options;
    options.power = power;
    // The environment callback returns the same fixed conditions on every call.
    options.environment = [] {
        return ClosedLidEnvironment{ClosedLidPowerSource::ac, 100, false, ClosedLidThermal::nominal, false};
    };
    // The real controller and local transport replace the fake, and the build identity callback
    // returns the transport's own identity.
    services.closedLid = std::make_unique<ClosedLidController>(
        f.executor, std::make_unique<LocalClosedLidTransport>(f.executor, std::move(options)),
        [] { return std::string(LocalClosedLidTransport::buildIdentity); });
    // The fixture's fake controller is no longer in the model's services, so its pointer is
    // cleared.
    f.closedLid = nullptr;
    f.closedLidPermission->permission = ClosedLidPermissionState::ready;
    auto model = AppModel::create(std::move(services));
    model->begin();
    f.executor.runPending();

    std::optional<std::string> armed;
    // The callback captures armed by reference; the test waits for it below before armed goes out
    // of scope.
    model->triggers().armClosedLid(rule.id, [&](std::optional<ClosedLidFailure> failure) {
        armed = failure ? failure->text : "ok";
    });
    // Asserted so the test stops if the real transport never completes the arming.
    ASSERT_TRUE(f.executor.runPendingUntil([&] { return armed.has_value(); }));
    EXPECT_EQ(*armed, "ok");
    // Arming alone does not change sleep: the readback stays normal.
    EXPECT_EQ(power->readback(), (ClosedLidReadback{false, false}));

    auto sleepOff = [&] { return power->readback() == ClosedLidReadback{true, true}; };
    f.triggerSources->apps.running.insert("com.example.editor");
    f.triggerSources->notice();
    // Waits until both the fake power shows sleep kept off and the engine wants closed lid.
    ASSERT_TRUE(f.executor.runPendingUntil([&] { return sleepOff() && model->engine().desiredState().closedLid; }));
    EXPECT_EQ(model->triggers().statuses().at(rule.id), "Keeping awake; closed-lid armed");

    f.triggerSources->apps.running.clear();
    f.triggerSources->notice();
    // Clearing the running applications ends the hold and restores normal sleep, while the rule
    // stays armed for its next hold.
    ASSERT_TRUE(f.executor.runPendingUntil([&] { return power->readback() == ClosedLidReadback{false, false}; }));
    EXPECT_TRUE(model->engine().holds().empty());
    EXPECT_EQ(model->triggers().armedClosedLid(), std::set<UUID>{rule.id});
    model->lifecycle().shutdown();
}

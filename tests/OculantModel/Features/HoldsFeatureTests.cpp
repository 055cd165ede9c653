/*
 * Checks HoldsFeature's rules for starting and ending holds: which operations an updating,
 * shut-down or recovering model refuses, default labels and durations, the battery floor's
 * override, display sleep, and system transitions. Each test makes a fresh ModelFixture, saves
 * settings before make() and calls begin(). It then acts through holds() and reads engine(),
 * message() and history().
 */
#include "OculantModel/Features/HistoryFeature.h"
#include "OculantModel/Features/HoldsFeature.h"
#include "OculantModel/Features/LifecycleFeature.h"
#include "support/AppModelFixture.h"

#include <gtest/gtest.h>

using namespace oculant;
using namespace oculant::test;

namespace {

// Refusal texts the gate sets as the model's message; the tests compare them exactly.
constexpr const char* quittingText = "Oculant is finishing an update or quitting.";
constexpr const char* recoveryText = "Couldn't read settings. Open Settings to recover before starting a hold.";

} // namespace

// Every operation runs once per state on a fresh model; a gated one must leave the state's
// refusal, an ungated one must show neither refusal, and while running none may leave any message.
TEST(HoldsFeature, TheNewWorkGateRefusesAsTheModelsStateSays) {
    enum class State { running, updating, stopped, recovering };
    struct Operation {
        const char* name;
        bool gated;
        std::function<void(AppModel&, const UUID&)> run;
    };
    const Operation operations[] = {
        {"start", true, [](AppModel& m, const UUID&) { m.holds().start(600, false); }},
        {"startDefault", true, [](AppModel& m, const UUID&) { m.holds().startDefault(); }},
        {"automaticStart", true, [](AppModel& m, const UUID&) { m.holds().automaticStart("At launch"); }},
        {"extend", true, [](AppModel& m, const UUID& id) { m.holds().extend(id, 60); }},
        {"resumeAutomation", true, [](AppModel& m, const UUID&) { m.holds().resumeAutomation(); }},
        {"stop", false, [](AppModel& m, const UUID& id) { m.holds().stop(id); }},
        {"stopAll", false, [](AppModel& m, const UUID&) { m.holds().stopAll(); }},
        {"setDisplayAwake", false, [](AppModel& m, const UUID& id) { m.holds().setDisplayAwake(id, true); }},
        {"toggle with holds", false, [](AppModel& m, const UUID&) { m.holds().toggle(); }},
    };
    struct Case {
        State state;
        const char* refusal;
    };
    for (const Case c : {Case{State::running, nullptr}, Case{State::updating, quittingText},
                         Case{State::stopped, quittingText}, Case{State::recovering, recoveryText}}) {
        for (const auto& operation : operations) {
            ModelFixture f;
            // Writing [] as settings.json puts the model into settings recovery.
            if (c.state == State::recovering)
                writeFile(f.state / "settings.json", "[]");
            auto model = f.make();
            model->begin();
            // A hold to act on (in recovery the engine can't start one, so a restored copy stands in).
            UUID id = UUID::random();
            if (c.state != State::recovering) {
                model->holds().start(3600, false);
                id = model->engine().holds().at(0).id;
            }
            if (c.state == State::updating)
                f.updater->blocks = true;
            if (c.state == State::stopped)
                model->lifecycle().shutdown();
            // Set before each operation: in the running state every operation must clear it, and a
            // refusal must replace it.
            model->setMessage("before");
            // Toggle only starts (and so only meets the gate) when nothing is held.
            const bool gated = operation.gated || (std::string(operation.name) == "toggle with holds" &&
                                                   model->engine().holds().empty());

            operation.run(*model, id);
            if (c.refusal && gated) {
                EXPECT_EQ(model->message(), c.refusal) << operation.name;
            } else {
                EXPECT_NE(model->message(), std::optional<std::string>(quittingText)) << operation.name;
                EXPECT_NE(model->message(), std::optional<std::string>(recoveryText)) << operation.name;
            }
            if (c.state == State::running) {
                EXPECT_FALSE(model->message().has_value()) << operation.name << ": " << model->message().value_or("");
            }
        }
    }
}

// A default of 0 gives an indefinite Keep awake hold; 30 gives a Manual timer expiring 30 × 60 =
// 1800 seconds after creation.
TEST(HoldsFeature, ManualStartsUseTheDefaultDurationAndLabels) {
    for (const int minutes : {0, 30}) {
        ModelFixture f;
        AppSettings settings;
        settings.defaultMinutes = minutes;
        f.saveSettings(settings);
        auto model = f.make();
        model->begin();
        model->holds().toggle();
        ASSERT_EQ(model->engine().holds().size(), 1u);
        const Hold& hold = model->engine().holds()[0];
        EXPECT_EQ(hold.source, HoldSource::manual);
        EXPECT_EQ(hold.label, minutes ? "Manual timer" : "Keep awake");
        EXPECT_EQ(hold.expiry.has_value(), minutes != 0);
        if (minutes) {
            EXPECT_EQ(hold.expiry->since(hold.createdAt), 1800);
        }
        EXPECT_FALSE(hold.displayAwake); // display sleep is allowed by default
        // The second toggle stops the hold and pauses automation.
        model->holds().toggle();
        EXPECT_TRUE(model->engine().holds().empty());
        EXPECT_TRUE(model->engine().automationPaused());
    }
}

// With the fixture's power below a floor of 20, a manual start asks through the asking hook with
// its duration, or nullopt when indefinite, and sets the refusal message.
TEST(HoldsFeature, BelowTheBatteryFloorAskForAnOverride) {
    ModelFixture f;
    AppSettings settings;
    settings.batteryFloor = 20;
    f.saveSettings(settings);
    f.power = PowerState{true, 10, false};
    auto model = f.make();
    model->begin();
    std::vector<std::optional<double>> asked;
    f.asking->batteryOverride = [&](std::optional<double> duration) { asked.push_back(duration); };

    model->holds().start(900, false);
    model->holds().start(std::nullopt, false);
    EXPECT_EQ(asked, (std::vector<std::optional<double>>{900.0, std::nullopt}));
    // Asking still leaves the refusal, because nothing answered the request.
    EXPECT_EQ(model->message(), "Stopped: battery is below the configured floor.");

    model->holds().automaticStart("After wake"); // refused, but never asks
    EXPECT_EQ(asked.size(), 2u);

    // The true argument overrides the floor: no question, a started hold and the message cleared.
    model->holds().start(900, true);
    EXPECT_EQ(asked.size(), 2u);
    ASSERT_EQ(model->engine().holds().size(), 1u);
    EXPECT_FALSE(model->message().has_value());
}

// With no hold there is nothing to change, so only a message is set.
TEST(HoldsFeature, ToggleDisplaySleep) {
    ModelFixture f;
    auto model = f.make();
    model->begin();
    model->holds().toggleDisplaySleep();
    EXPECT_EQ(model->message(), "Start an awake hold first.");

    model->holds().start(600, false);
    model->holds().start(std::nullopt, false);
    model->holds().setDisplayAwake(model->engine().holds()[0].id, true);
    // If any hold keeps the display awake, toggling clears it on all holds; otherwise it sets it
    // on all.
    model->holds().toggleDisplaySleep(); // one wants the display: none will
    for (const auto& hold : model->engine().holds())
        EXPECT_FALSE(hold.displayAwake);
    model->holds().toggleDisplaySleep();
    for (const auto& hold : model->engine().holds())
        EXPECT_TRUE(hold.displayAwake);
}

// Each case walks one hold through sleep, switch and return; the counts are the engine's holds
// after each step.
TEST(HoldsFeature, SleepUserSwitchAndReturn) {
    struct Case {
        const char* name;
        bool stopOnSleep, stopOnSwitch, resume;
        bool blockOnReturn;
        size_t afterSleep, afterSwitch, afterReturn;
    };
    const Case cases[] = {
        {"nothing configured", false, false, false, false, 1, 1, 1},
        {"stop on sleep", true, false, false, false, 0, 0, 0},
        {"stop on switch", false, true, false, false, 1, 0, 0},
        {"stop and resume", false, true, true, false, 1, 0, 1},
        {"resume refused on return", false, true, true, true, 1, 0, 0},
    };
    for (const auto& c : cases) {
        ModelFixture f;
        AppSettings settings;
        settings.stopOnSystemSleep = c.stopOnSleep;
        settings.stopOnUserSwitch = c.stopOnSwitch;
        settings.resumeOnUserReturn = c.resume;
        f.saveSettings(settings);
        auto model = f.make();
        model->begin();
        model->holds().start(3600, false);
        const UUID id = model->engine().holds().at(0).id;

        model->holds().handleSystemTransition(SystemTransition::sleep);
        EXPECT_EQ(model->engine().holds().size(), c.afterSleep) << c.name;
        model->holds().handleSystemTransition(SystemTransition::userSwitch);
        EXPECT_EQ(model->engine().holds().size(), c.afterSwitch) << c.name;
        // A blocking updater at return refuses the resume like any new start, so the hold stays
        // gone.
        if (c.blockOnReturn)
            f.updater->blocks = true;
        model->holds().handleSystemTransition(SystemTransition::userReturn);
        EXPECT_EQ(model->engine().holds().size(), c.afterReturn) << c.name;
        // After the return, any pending restoration has been used or dropped.
        EXPECT_FALSE(model->engine().userReturnRestoration().has_value()) << c.name;
        if (c.afterReturn == 1) {
            EXPECT_EQ(model->engine().holds()[0].id, id) << c.name;
        }
    }
}

// Ending on sleep records HoldEndReason::sleep and pauses automation, as a toggle stop does.
TEST(HoldsFeature, SleepEndsHoldsWithTheSleepReason) {
    ModelFixture f;
    AppSettings settings;
    settings.stopOnSystemSleep = true;
    f.saveSettings(settings);
    auto model = f.make();
    model->begin();
    model->holds().start(3600, false);
    model->holds().handleSystemTransition(SystemTransition::sleep);
    ASSERT_EQ(model->history().sessions().records().size(), 1u);
    EXPECT_EQ(model->history().sessions().records()[0].endReason, HoldEndReason::sleep);
    EXPECT_TRUE(model->engine().automationPaused());
}

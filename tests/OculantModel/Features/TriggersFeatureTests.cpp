/*
 * Drives the app model's triggers feature through fake trigger sources, a manual executor and a
 * fake clock. The tests check that rules start and end holds, that a monitor exists only while
 * some rule can act, when it polls and wakes, and how saving, removing and resuming rules change
 * the store and the holds. Each test writes its rules to the trigger store before the model is
 * made, so the model starts from them. launch flips the fake running application and drains
 * pending work, so each check sees settled state. Holds started by rules carry the trigger source,
 * which is how triggerHolds picks them out.
 */
#include "OculantCore/Triggers/TriggerStore.h"
#include "OculantModel/Features/HoldsFeature.h"
#include "OculantModel/Features/LifecycleFeature.h"
#include "OculantModel/Features/SettingsFeature.h"
#include "OculantModel/Features/TriggersFeature.h"
#include "OculantServices/Triggers/TriggerConfigurationError.h"
#include "OculantServices/Triggers/TriggerMonitor.h"
#include "support/AppModelFixture.h"

using namespace oculant;
using namespace oculant::test;

namespace {

using C = TriggerCriterion;

// Builds a rule matched by one running application. Dwell delays the hold after a match and grace
// delays its end after the match is lost. Both default to zero, so the hold follows the
// application at once.
TriggerRule editorRule(double dwell = 0, double grace = 0) {
    TriggerRule rule("Editing", {C::Application{"com.example.editor", false}});
    rule.dwellSeconds = dwell;
    rule.graceSeconds = grace;
    return rule;
}

// Keeps only the engine's holds whose source is a trigger, in engine order, so manual or other
// holds started in a test never count here.
std::vector<Hold> triggerHolds(const AppModel& model) {
    std::vector<Hold> holds;
    for (const auto& hold : model.engine().holds())
        if (hold.source == HoldSource::trigger)
            holds.push_back(hold);
    return holds;
}

// Adds the two steps every trigger test needs: starting a model over a stored rule list, and
// changing what the fake application source reports.
struct TriggerFixture : ModelFixture {
    // The rules are saved first because the model is built over the store. runPending after begin
    // lets the queued first evaluation run, so a rule that already matches has its hold by the
    // time this returns.
    std::shared_ptr<AppModel> begin(const std::vector<TriggerRule>& rules) {
        TriggerStore(state.path()).save(rules);
        auto model = make();
        model->begin();
        executor.runPending();
        return model;
    }
    // Replaces the running set with just the editor or with nothing, so earlier contents never
    // linger. It then signals a change and drains the executor so the monitor's new judgement has
    // been applied.
    void launch(bool running) {
        triggerSources->apps.running.clear();
        if (running)
            triggerSources->apps.running.insert("com.example.editor");
        triggerSources->notice();
        executor.runPending();
    }
};

} // namespace

// With a grace of 2 seconds, quitting the application leaves the hold in place and shows the grace
// status. Only advancing past 2 seconds (2.1, clear of the exact boundary) lets the monitor's
// timer end it. The saved holds file follows the engine both ways.
TEST(TriggersFeature, ARuleStartsAndEndsItsHold) {
    TriggerFixture f;
    auto model = f.begin({editorRule(0, 2)});
    ASSERT_NE(model->triggers().monitor(), nullptr);
    EXPECT_TRUE(triggerHolds(*model).empty());

    f.launch(true);
    ASSERT_EQ(triggerHolds(*model).size(), 1u);
    EXPECT_EQ(triggerHolds(*model)[0].label, "Editing");
    EXPECT_EQ(f.savedHolds().holds.size(), 1u);
    EXPECT_EQ(model->triggers().statuses().at(model->triggers().rules()[0].id), "Keeping awake");

    // The application quits: the grace period runs, then the monitor's wake-up ends the hold.
    f.launch(false);
    EXPECT_EQ(triggerHolds(*model).size(), 1u);
    EXPECT_EQ(model->triggers().statuses().at(model->triggers().rules()[0].id), "Ending after grace period");
    f.executor.advance(2.1);
    EXPECT_TRUE(triggerHolds(*model).empty());
    EXPECT_TRUE(f.savedHolds().holds.empty());
}

// The monitor is created and dropped as the set of rules that could act changes. A disabled rule,
// the settings switch, paused automation and shutdown each leave none, and the status reads Off or
// Paused to match.
TEST(TriggersFeature, MonitorExistsOnlyWhileARuleCanAct) {
    TriggerFixture f;
    TriggerRule disabled = editorRule();
    disabled.enabled = false;
    auto model = f.begin({disabled});
    EXPECT_EQ(model->triggers().monitor(), nullptr);
    EXPECT_EQ(model->triggers().statuses().at(disabled.id), "Off");

    disabled.enabled = true;
    // Saving the enabled copy under the same id replaces the stored rule and brings the monitor up
    // without another begin.
    model->triggers().save(disabled);
    ASSERT_NE(model->triggers().monitor(), nullptr);

    // Triggers switched off in the settings: no monitor, every rule off.
    AppSettings off = model->settings();
    off.triggersEnabled = false;
    model->settingsChanges().applySettings(off);
    EXPECT_EQ(model->triggers().monitor(), nullptr);
    EXPECT_EQ(model->triggers().statuses().at(disabled.id), "Off");
    off.triggersEnabled = true;
    model->settingsChanges().applySettings(off);
    ASSERT_NE(model->triggers().monitor(), nullptr);

    // Pausing automation: the commit drops the monitor, the last inputs stay.
    f.launch(true);
    ASSERT_EQ(triggerHolds(*model).size(), 1u);
    // stopAll pauses automation, shown by resumeAutomation bringing the monitor back below.
    // lastInputs still holds the editor from the last sample even though nothing reads the sources
    // any more.
    model->holds().stopAll();
    EXPECT_EQ(model->triggers().monitor(), nullptr);
    EXPECT_TRUE(model->triggers().lastInputs().applications.contains("com.example.editor"));
    // An explicit refresh while automation is paused must not rebuild the monitor; it only reports
    // the rule as Paused.
    model->triggers().refresh();
    EXPECT_EQ(model->triggers().monitor(), nullptr);
    EXPECT_EQ(model->triggers().statuses().at(disabled.id), "Paused");
    model->holds().resumeAutomation();
    EXPECT_NE(model->triggers().monitor(), nullptr);

    // Shutdown stops it, and a notice after that does nothing.
    model->lifecycle().shutdown();
    EXPECT_EQ(model->triggers().monitor(), nullptr);
    // notice is both called and tested as a function object, so after shutdown the sources hold no
    // callback that could reach the model.
    EXPECT_FALSE(f.triggerSources->notice);
}

// The services' poll interval is the monitor's: a process rule's processes are read again at it.
TEST(TriggersFeature, TheMonitorPollsAtTheServicesInterval) {
    // Either the default interval left unchanged or 0.25 set through adjustServices; expected is
    // both what pollInterval must report and the period of process reads.
    const struct {
        const char* name;
        std::optional<double> interval; // none: the record's own
        double expected;
    } cases[] = {
        {"the usual poll", std::nullopt, TriggerMonitor::defaultPollInterval},
        {"a shorter poll", 0.25, 0.25},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TriggerFixture f;
        // Sees the services before the model is made from them. It first confirms the default
        // equals the monitor's default, then overrides it only in the shorter case.
        f.adjustServices = [&](AppServices& services) {
            EXPECT_EQ(services.triggerPollInterval, TriggerMonitor::defaultPollInterval);
            if (c.interval)
                services.triggerPollInterval = *c.interval;
        };
        auto model = f.begin({TriggerRule("Building", {C::Process{"make"}})});
        ASSERT_NE(model->triggers().monitor(), nullptr);
        EXPECT_EQ(model->triggers().monitor()->pollInterval(), c.expected);
        // Half an interval gives no read and the second half gives exactly one. With 0.25, for
        // example, there is nothing at 0.125 and one read at 0.25, so process rules are re-read at
        // the interval and not sooner.
        const int reads = f.triggerSources->processReads;
        f.executor.advance(c.expected / 2);
        EXPECT_EQ(f.triggerSources->processReads, reads);
        f.executor.advance(c.expected / 2);
        EXPECT_EQ(f.triggerSources->processReads, reads + 1);
        model->lifecycle().shutdown();
    }
}

TEST(TriggersFeature, WakeUpIsTheEarliestBoundaryPauseEndOrDeadline) {
    struct Case {
        const char* name;
        bool paused;   // a rule paused for an hour
        bool schedule; // a rule with an all-week window from 00:00 to 00:00 + 20 minutes
        double dwell;  // a matching application rule with this dwell, or none when 0
        double expected;
    };
    // Seconds to the first wake-up. A one-hour pause alone wakes at 3600, and a 30 s dwell on the
    // running editor wakes first at 30. -1 asks for the schedule's next boundary, computed below,
    // and 0 means no timer at all.
    const Case cases[] = {
        {"pause end", true, false, 0, 3600},
        {"dwell deadline before the pause end", true, false, 30, 30},
        {"schedule boundary", false, true, 0, -1},
        {"nothing", false, false, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TriggerFixture f;
        f.user.timeZone = "UTC";
        // The editor runs from the start, so a dwell rule matches at begin and its deadline is
        // counted from then.
        f.triggerSources->apps.running = {"com.example.editor"};
        std::vector<TriggerRule> rules;
        if (c.paused) {
            TriggerRule paused("Later", {C::Process{"make"}});
            paused.pausedUntil = f.clock.now().adding(3600);
            rules.push_back(paused);
        }
        const WeeklySchedule window{{1, 2, 3, 4, 5, 6, 7}, 0, 20};
        if (c.schedule)
            rules.push_back(TriggerRule("Night", {C::Schedule{window}}));
        if (c.dwell > 0)
            rules.push_back(editorRule(c.dwell, 0));
        // With no rule chosen, a rule for an application that never runs keeps a monitor in place
        // with nothing to wait for.
        if (rules.empty())
            rules.push_back(TriggerRule("Quiet", {C::Application{"com.example.absent", false}}));
        auto model = f.begin(rules);
        ASSERT_NE(model->triggers().monitor(), nullptr);
        // Not even the paused process rule starts polling, so applicationReads can only move when
        // the wake-up timer fires.
        EXPECT_FALSE(model->triggers().monitor()->polling());

        // In the schedule case the wait is measured from the clock to the window's next boundary
        // in the model's calendar, which is UTC through the fixture's user time zone.
        const double expected =
            c.expected >= 0 ? c.expected : window.nextBoundary(f.clock.now(), model->calendar())->since(f.clock.now());
        const int reads = f.triggerSources->applicationReads;
        if (expected == 0) {
            EXPECT_FALSE(model->triggers().monitor()->hasBoundaryTimer());
            continue;
        }
        // Advancing to 0.01 short of the wake-up leaves the reads unchanged, and 0.02 more crosses
        // it. Exactly one re-read shows the timer fired at that moment and not earlier.
        f.executor.advance(expected - 0.01);
        EXPECT_EQ(f.triggerSources->applicationReads, reads);
        f.executor.advance(0.02);
        EXPECT_EQ(f.triggerSources->applicationReads, reads + 1);
    }
}

// A store holding 100 rules refuses a new one, and an empty name is refused too. Neither failure
// touches the file or the list. Replacing a rule at the limit still works because it adds nothing
// to the count.
TEST(TriggersFeature, SavingChecksTheRuleAndTheCount) {
    TriggerFixture f;
    std::vector<TriggerRule> hundred;
    for (int i = 0; i < 100; ++i)
        hundred.push_back(TriggerRule("Rule " + std::to_string(i), {C::Process{"p" + std::to_string(i)}}));
    auto model = f.begin(hundred);
    // The stored file is read here so the refusals below can be shown to leave it byte for byte
    // the same.
    const std::string stored = readFile(f.state / std::string(TriggerStore::currentFileName));

    try {
        model->triggers().save(TriggerRule("One more", {C::Process{"extra"}}));
        ADD_FAILURE() << "saved";
    } catch (const TriggerConfigurationError& error) {
        EXPECT_STREQ(error.what(), "Keep up to 100 triggers.");
    }
    try {
        // The list is already full, yet an empty name gets the name message, so the name is
        // checked before the count.
        model->triggers().save(TriggerRule("", {C::Process{"extra"}}));
        ADD_FAILURE() << "saved";
    } catch (const TriggerConfigurationError& error) {
        EXPECT_STREQ(error.what(), "Use a name between 1 and 100 characters.");
    }
    EXPECT_EQ(readFile(f.state / std::string(TriggerStore::currentFileName)), stored);
    EXPECT_EQ(model->triggers().rules().size(), 100u);

    // Replacing one of the hundred is fine, in place.
    TriggerRule renamed = hundred[50];
    renamed.name = "Renamed";
    // It has the same id as the rule at index 50, so save replaces it in place both in memory and
    // on disk.
    model->triggers().save(renamed);
    EXPECT_EQ(model->triggers().rules()[50].name, "Renamed");
    EXPECT_EQ(TriggerStore(f.state.path()).load()[50].name, "Renamed");
}

TEST(TriggersFeature, RemovingARuleEndsItsHold) {
    TriggerFixture f;
    TriggerRule rule = editorRule();
    f.triggerSources->apps.running = {"com.example.editor"};
    // The second, non-matching rule keeps the list non-empty after the removal, giving the count
    // of 1 checked below.
    auto model = f.begin({rule, TriggerRule("Other", {C::Process{"make"}})});
    ASSERT_EQ(triggerHolds(*model).size(), 1u);
    const UUID holdID = triggerHolds(*model)[0].id;

    // Saving it unchanged keeps the hold it runs.
    model->triggers().save(rule);
    ASSERT_EQ(triggerHolds(*model).size(), 1u);
    EXPECT_EQ(triggerHolds(*model)[0].id, holdID);

    model->triggers().remove(rule.id);
    EXPECT_TRUE(triggerHolds(*model).empty());
    EXPECT_TRUE(f.savedHolds().holds.empty());
    EXPECT_EQ(model->triggers().rules().size(), 1u);
    EXPECT_FALSE(model->triggers().statuses().contains(rule.id));
    // An unknown id rewrites the unchanged list.
    std::filesystem::remove(f.state / std::string(TriggerStore::currentFileName));
    model->triggers().remove(UUID::random());
    EXPECT_EQ(TriggerStore(f.state.path()).load().size(), 1u);
}

// Resume clears pausedUntil and judges the rule again from scratch. A matching rule waits out its
// dwell even if it was already holding, and a failed write leaves a message.
TEST(TriggersFeature, ResumeClearsThePauseAndJudgesAfresh) {
    TriggerFixture f;
    TriggerRule rule = editorRule(10, 0);
    rule.pausedUntil = f.clock.now().adding(3600);
    f.triggerSources->apps.running = {"com.example.editor"};
    auto model = f.begin({rule});
    EXPECT_EQ(model->triggers().statuses().at(rule.id), "Paused");

    model->triggers().resume(rule.id);
    EXPECT_FALSE(model->triggers().rules()[0].pausedUntil.has_value());
    EXPECT_EQ(model->triggers().statuses().at(rule.id), "Waiting for dwell period");
    // 10.01 just passes the 10 second dwell, after which the hold starts.
    f.executor.advance(10.01);
    EXPECT_EQ(triggerHolds(*model).size(), 1u);

    // Resuming a running rule ends its hold and starts the dwell over.
    model->triggers().resume(rule.id);
    EXPECT_TRUE(triggerHolds(*model).empty());
    EXPECT_TRUE(f.savedHolds().holds.empty());
    EXPECT_EQ(model->triggers().statuses().at(rule.id), "Waiting for dwell period");

    // A store that cannot be written: the message says so and nothing changes.
    std::filesystem::remove_all(f.state / std::string(TriggerStore::currentFileName));
    // A directory at the store file's path makes the store's write fail.
    std::filesystem::create_directory(f.state / std::string(TriggerStore::currentFileName));
    model->triggers().resume(rule.id);
    EXPECT_TRUE(model->message().has_value());
}

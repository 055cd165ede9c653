/*
 * Tests TriggerEvaluator and AgentPreset. On each reconcile call TriggerEvaluator checks every
 * TriggerRule's criteria against the current TriggerInputs and starts or ends holds in a
 * WakeEngine; AgentPreset builds a ready-made rule. A Harness owns one evaluator, engine and New
 * York calendar, steps them through increasing uptimes with the wall clock moved by the same
 * amount, and returns the first rule's status string. The history events that the engine hands out
 * show the order and reasons of hold starts and ends.
 */
#include "OculantCore/Triggers/AgentPreset.h"
#include "OculantCore/Triggers/TriggerEvaluator.h"

#include "TriggerTestSupport.h"

using namespace oculant;

namespace {

using C = TriggerCriterion;
using S = TriggerEvaluator::Status;
// A fixed wall-clock base; the Harness adds each step's uptime to it, so the wall clock and the
// uptime advance together.
const Date evaluatorNow{800'000'000};

// The engine starts with no holds. The snapshot's second field is the one
// AutomationPausedReadsPaused sets to true to get S::paused. floor is the battery floor that
// RefusalsBecomeTheStatus sets to 20.
WakeEngine evaluatorEngine(PowerState power = {}, std::optional<int> floor = std::nullopt) {
    return WakeEngine(EngineSnapshot{{}, false}, evaluatorNow, power, floor, false);
}

// The rule matches while a process named make is running; dwell and grace are in seconds.
TriggerRule buildRule(double dwell = 0, double grace = 0, std::string name = "Build") {
    TriggerRule rule(std::move(name), {C::Process{"make"}});
    rule.dwellSeconds = dwell;
    rule.graceSeconds = grace;
    return rule;
}

TriggerInputs runningInputs(bool make) {
    TriggerInputs inputs;
    if (make)
        inputs.processNames = {"make"};
    return inputs;
}

struct Harness {
    TriggerEvaluator evaluator;
    WakeEngine engine = evaluatorEngine();
    Calendar calendar = test::newYork();

    // One reconciliation at `uptime`; the wall clock moves with it.
    std::string step(const std::vector<TriggerRule>& rules, bool matching, double uptime) {
        evaluator.reconcile(rules, runningInputs(matching), engine, evaluatorNow.adding(uptime), uptime,
                            calendar);
        return status(rules.front().id);
    }
    std::string status(const UUID& id) const {
        auto it = evaluator.statuses().find(id);
        return it == evaluator.statuses().end() ? "<none>" : it->second;
    }
    // Takes the engine's pending history, so each call returns only the events since the previous
    // call.
    std::vector<std::pair<HoldEventKind, std::optional<HoldEndReason>>> events() {
        std::vector<std::pair<HoldEventKind, std::optional<HoldEndReason>>> result;
        for (const auto& event : engine.takeHistoryEvents())
            result.emplace_back(event.kind, event.endReason);
        return result;
    }
};

using Events = std::vector<std::pair<HoldEventKind, std::optional<HoldEndReason>>>;
const auto startedEvent = std::make_pair(HoldEventKind::started, std::optional<HoldEndReason>());
auto endedEvent(HoldEndReason reason) {
    return std::make_pair(HoldEventKind::ended, std::optional<HoldEndReason>(reason));
}

} // namespace

// With dwell 10 and grace 30, conditions first seen at 100 stay dwelling until 110. nextEvaluation
// asks for a wake at 110, the end of the dwell. The hold that then starts has no expiry, and
// nothing further is scheduled.
TEST(TriggerEvaluator, DwellAndGraceOnTheUptimeClock) {
    Harness h;
    const std::vector<TriggerRule> rules{buildRule(10, 30)};
    const UUID id = rules[0].id;

    EXPECT_EQ(h.step(rules, true, 100), S::dwelling);
    EXPECT_EQ(h.evaluator.nextEvaluation(evaluatorNow.adding(100), 100), evaluatorNow.adding(110));
    EXPECT_EQ(h.step(rules, true, 105), S::dwelling);
    EXPECT_TRUE(h.engine.holds().empty());
    EXPECT_EQ(h.step(rules, true, 110), S::keepingAwake);
    ASSERT_EQ(h.engine.holds().size(), 1u);
    const Hold hold = h.engine.holds()[0];
    EXPECT_EQ(hold.source, HoldSource::trigger);
    EXPECT_EQ(hold.label, "Build");
    EXPECT_FALSE(hold.expiry.has_value());
    EXPECT_EQ(h.evaluator.activeHoldIDs(), (std::map<UUID, UUID>{{id, hold.id}}));
    EXPECT_FALSE(h.evaluator.nextEvaluation(evaluatorNow.adding(110), 110).has_value());

    // Losing the conditions at 200 starts the grace period and schedules a wake at 230, when it
    // runs out.
    EXPECT_EQ(h.step(rules, false, 200), S::ending);
    EXPECT_EQ(h.evaluator.nextEvaluation(evaluatorNow.adding(200), 200), evaluatorNow.adding(230));
    // The conditions come back within the grace period: the hold stays, dwell is counted again.
    EXPECT_EQ(h.step(rules, true, 215), S::dwelling);
    EXPECT_EQ(h.step(rules, true, 224), S::dwelling);
    // Dwell restarts from 215, so 225 keeps awake again, and the hold is the same one, with the
    // same id.
    EXPECT_EQ(h.step(rules, true, 225), S::keepingAwake);
    ASSERT_EQ(h.engine.holds().size(), 1u);
    EXPECT_EQ(h.engine.holds()[0].id, hold.id);

    EXPECT_EQ(h.step(rules, false, 300), S::ending);
    EXPECT_EQ(h.step(rules, false, 329), S::ending);
    // Grace runs out at exactly 300 + 30, not at 329.
    EXPECT_EQ(h.step(rules, false, 330), S::waiting);
    EXPECT_TRUE(h.engine.holds().empty());
    EXPECT_TRUE(h.evaluator.activeHoldIDs().empty());
    // The lapse at 200 produced no events, only the final end.
    EXPECT_EQ(h.events(), (Events{startedEvent, endedEvent(HoldEndReason::conditionEnded)}));
}

// With zero dwell and grace, the status follows the inputs within the same step.
TEST(TriggerEvaluator, ZeroDwellAndGraceActAtOnce) {
    Harness h;
    const std::vector<TriggerRule> rules{buildRule()};
    EXPECT_EQ(h.step(rules, false, 1), S::waiting);
    EXPECT_EQ(h.step(rules, true, 2), S::keepingAwake);
    EXPECT_EQ(h.step(rules, true, 3), S::keepingAwake);
    EXPECT_EQ(h.step(rules, false, 4), S::waiting);
    EXPECT_EQ(h.events(), (Events{startedEvent, endedEvent(HoldEndReason::conditionEnded)}));
}

// After the user stops the hold, the rule stays suppressed while make keeps running, with no hold
// and nothing scheduled. Only a step where the conditions are false clears that, and dwell then
// starts over.
TEST(TriggerEvaluator, UserStopSuppressesUntilConditionsChange) {
    Harness h;
    const std::vector<TriggerRule> rules{buildRule(5)};
    h.step(rules, true, 0);
    EXPECT_EQ(h.step(rules, true, 5), S::keepingAwake);
    h.engine.stop(h.engine.holds()[0].id, HoldEndReason::stopped, evaluatorNow.adding(6));

    EXPECT_EQ(h.step(rules, true, 7), S::suppressed);
    EXPECT_EQ(h.step(rules, true, 60), S::suppressed);
    EXPECT_TRUE(h.engine.holds().empty());
    EXPECT_TRUE(h.evaluator.activeHoldIDs().empty());
    EXPECT_FALSE(h.evaluator.nextEvaluation(evaluatorNow.adding(60), 60).has_value());

    EXPECT_EQ(h.step(rules, false, 61), S::waiting);
    EXPECT_EQ(h.step(rules, true, 62), S::dwelling);
    EXPECT_EQ(h.step(rules, true, 67), S::keepingAwake);
    EXPECT_EQ(h.events(), (Events{startedEvent, endedEvent(HoldEndReason::stopped), startedEvent}));
}

TEST(TriggerEvaluator, ResumeStartsARuleOver) {
    Harness h;
    const std::vector<TriggerRule> rules{buildRule(5)};
    const UUID id = rules[0].id;
    h.step(rules, true, 0);
    h.step(rules, true, 5);
    h.engine.stop(h.engine.holds()[0].id, HoldEndReason::stopped, evaluatorNow);
    EXPECT_EQ(h.step(rules, true, 6), S::suppressed);

    // resume clears the suppression at once, so dwell counts from 7 even though the conditions
    // never lapsed.
    h.evaluator.resume(id, h.engine, evaluatorNow.adding(7));
    EXPECT_EQ(h.step(rules, true, 7), S::dwelling);
    EXPECT_EQ(h.step(rules, true, 12), S::keepingAwake);

    // Resuming a rule that owns a hold ends that hold as reconfigured.
    h.evaluator.resume(id, h.engine, evaluatorNow.adding(13));
    EXPECT_TRUE(h.engine.holds().empty());
    EXPECT_EQ(h.events(), (Events{startedEvent, endedEvent(HoldEndReason::stopped), startedEvent,
                                  endedEvent(HoldEndReason::reconfigured)}));
    h.evaluator.resume(UUID::random(), h.engine, evaluatorNow); // unknown ids change nothing
}

// Changing the name, pausedUntil or enabled ends the current hold as reconfigured. Dwell then
// starts over for any new hold.
TEST(TriggerEvaluator, ChangingPausingOrDisablingEndsTheHoldAsReconfigured) {
    Harness h;
    TriggerRule rule = buildRule(10);
    h.step({rule}, true, 0);
    EXPECT_EQ(h.step({rule}, true, 10), S::keepingAwake);

    // Renamed: the old hold ends; the new one, with the new label, waits for the dwell.
    rule.name = "  Renamed build  ";
    EXPECT_EQ(h.step({rule}, true, 11), S::dwelling);
    EXPECT_TRUE(h.engine.holds().empty());
    EXPECT_EQ(h.step({rule}, true, 21), S::keepingAwake);
    ASSERT_EQ(h.engine.holds().size(), 1u);
    // The label keeps the name exactly as given, spaces included.
    EXPECT_EQ(h.engine.holds()[0].label, "  Renamed build  ");

    // Paused until later.
    rule.pausedUntil = evaluatorNow.adding(100);
    EXPECT_EQ(h.step({rule}, true, 22), S::paused);
    EXPECT_TRUE(h.engine.holds().empty());
    // Once the pause has passed the rule is evaluated normally (dwell counted afresh).
    EXPECT_EQ(h.step({rule}, true, 100), S::dwelling);
    EXPECT_EQ(h.step({rule}, true, 110), S::keepingAwake);

    // Disabled.
    rule.enabled = false;
    EXPECT_EQ(h.step({rule}, true, 111), S::off);
    EXPECT_TRUE(h.engine.holds().empty());

    const auto reconfigured = endedEvent(HoldEndReason::reconfigured);
    EXPECT_EQ(h.events(),
              (Events{startedEvent, reconfigured, startedEvent, reconfigured, startedEvent, reconfigured}));

    // A disabled rule that is also invalid shows its validation message.
    rule.criteria.clear();
    // Validation is checked even for a disabled rule, and its message replaces off.
    EXPECT_EQ(h.step({rule}, true, 112), std::string(TriggerRuleMessages::criteriaCount));
}

// When the engine snapshot says automation is paused, the rule reads paused and no hold is
// started.
TEST(TriggerEvaluator, AutomationPausedReadsPaused) {
    Harness h;
    h.engine = WakeEngine(EngineSnapshot{{}, true}, evaluatorNow, {}, std::nullopt, false);
    const std::vector<TriggerRule> rules{buildRule()};
    EXPECT_EQ(h.step(rules, true, 1), S::paused);
    EXPECT_TRUE(h.engine.holds().empty());
}

// An engine refusal becomes the status text verbatim. No hold id is recorded and no wake is
// scheduled, yet every reconcile tries again while the conditions hold. Here the battery floor of
// 20 refuses at first, and once power is updated the same rule keeps awake.
TEST(TriggerEvaluator, RefusalsBecomeTheStatus) {
    {
        Harness h;
        h.engine = evaluatorEngine(PowerState{true, 10, false}, 20);
        const std::vector<TriggerRule> rules{buildRule()};
        EXPECT_EQ(h.step(rules, true, 1), "Stopped: battery is below the configured floor.");
        EXPECT_TRUE(h.evaluator.activeHoldIDs().empty());
        EXPECT_FALSE(h.evaluator.nextEvaluation(evaluatorNow.adding(1), 1).has_value());
        // Retried on the next call while the conditions hold.
        h.engine.updatePower(PowerState{false, 90, false}, evaluatorNow.adding(2));
        EXPECT_EQ(h.step(rules, true, 2), S::keepingAwake);
    }
    {
        Harness h;
        // Low Power Mode refuses unless the rule sets lowPowerOverride, and the hold then carries
        // that flag.
        h.engine = evaluatorEngine(PowerState{true, 80, true});
        auto rule = buildRule();
        EXPECT_EQ(h.step({rule}, true, 1), "Stopped: Low Power Mode. Use an explicit override to continue.");
        rule.lowPowerOverride = true;
        EXPECT_EQ(h.step({rule}, true, 2), S::keepingAwake);
        EXPECT_TRUE(h.engine.holds()[0].lowPowerOverride);
    }
}

TEST(TriggerEvaluator, RulesThatGoAwayEndInRuleOrder) {
    Harness h;
    // Ids that sort against the display order, so that any keyed order would show.
    std::vector<TriggerRule> rules;
    for (const char* id : {"30000000-0000-4000-8000-000000000000", "20000000-0000-4000-8000-000000000000",
                           "10000000-0000-4000-8000-000000000000"}) {
        auto rule = buildRule(0, 0, std::string("Rule ") + id[0]);
        rule.id = *UUID::parse(id);
        rules.push_back(rule);
    }
    h.step(rules, true, 1);
    ASSERT_EQ(h.engine.holds().size(), 3u);
    h.engine.takeHistoryEvents();

    // Reconciling with no rules ends every hold as reconfigured and drops every status.
    h.evaluator.reconcile({}, runningInputs(true), h.engine, evaluatorNow.adding(2), 2, h.calendar);
    EXPECT_TRUE(h.engine.holds().empty());
    EXPECT_TRUE(h.evaluator.statuses().empty());
    std::vector<std::string> order;
    for (const auto& event : h.engine.takeHistoryEvents()) {
        EXPECT_EQ(event.endReason, HoldEndReason::reconfigured);
        order.push_back(event.hold.label);
    }
    EXPECT_EQ(order, (std::vector<std::string>{"Rule 3", "Rule 2", "Rule 1"}));
}

// A negative grace makes the rule invalid. Its validation message stands in for a status, and no
// hold starts.
TEST(TriggerEvaluator, InvalidRulesShowTheirMessage) {
    Harness h;
    auto rule = buildRule();
    rule.graceSeconds = -1;
    EXPECT_EQ(h.step({rule}, true, 1), std::string(TriggerRuleMessages::delays));
    EXPECT_TRUE(h.engine.holds().empty());
}

// The preset is an enabled rule named after the agent. It matches the agent's process with a CPU
// criterion of 20, has zero delays and no options set, and gets a fresh id on each call. A
// 77-character agent name fails name validation.
TEST(AgentPreset, BuildsTheAgentRule) {
    const auto rule = AgentPreset::rule("codex");
    EXPECT_EQ(rule.name, "Agent codex \xC2\xB7 decided by: CPU");
    EXPECT_EQ(rule.criteria, (std::vector<C>{C::Process{"codex"}, C::CPU{20, true}}));
    EXPECT_TRUE(rule.enabled);
    EXPECT_FALSE(rule.displayAwake || rule.closedLid || rule.lowPowerOverride || rule.pausedUntil);
    EXPECT_EQ(rule.dwellSeconds, 0);
    EXPECT_EQ(rule.graceSeconds, 0);
    EXPECT_FALSE(rule.validationMessage().has_value());
    EXPECT_NE(rule.id, AgentPreset::rule("codex").id);
    EXPECT_EQ(AgentPreset::rule(std::string(77, 'x')).validationMessage(),
              std::string(TriggerRuleMessages::name));

    // Evaluated: on with the process running at 20 % CPU, off as soon as either stops.
    Harness h;
    TriggerInputs busy;
    busy.processNames = {"codex"};
    busy.cpuPercent = 20;
    h.evaluator.reconcile({rule}, busy, h.engine, evaluatorNow, 1, h.calendar);
    EXPECT_EQ(h.engine.holds().size(), 1u);
    busy.cpuPercent = 19.5;
    h.evaluator.reconcile({rule}, busy, h.engine, evaluatorNow, 2, h.calendar);
    EXPECT_TRUE(h.engine.holds().empty());
}

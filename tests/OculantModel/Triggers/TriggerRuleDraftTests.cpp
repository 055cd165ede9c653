#include "OculantCore/Triggers/TriggerStore.h"
#include "OculantModel/Features/TriggersFeature.h"
#include "OculantServices/Triggers/TriggerConfigurationError.h"
#include "OculantServices/Triggers/TriggerKind.h"
#include "OculantModel/Triggers/TriggerRuleDraft.h"
#include "support/AppModelFixture.h"

#include <gtest/gtest.h>

using namespace oculant;
using namespace oculant::test;

namespace {

using C = TriggerCriterion;

// A draft whose save and delete go through a model over a fresh state folder.
struct DraftFixture : ModelFixture {
    std::shared_ptr<AppModel> model = [this] {
        auto made = make();
        made->begin();
        executor.runPending();
        return made;
    }();

    TriggerRuleDraft draft(const TriggerRule& rule) {
        return TriggerRuleDraft(
            rule, [this](const TriggerRule& r) { model->triggers().save(r); },
            [this, id = rule.id] { model->triggers().remove(id); });
    }
    std::vector<TriggerRule> stored() { return TriggerStore(state.path()).load(); }
};

} // namespace

TEST(TriggerRuleDraft, TwelveConditionsAtMostWhileEditing) {
    DraftFixture f;
    auto draft = f.draft(TriggerRule("Twelve", std::vector<C>(11, C::Power{true})));
    EXPECT_TRUE(draft.canAddCondition());
    draft.addCondition();
    ASSERT_EQ(draft.criteria().rows.size(), 12u);
    EXPECT_EQ(draft.criteria().rows.back().value, C(C::Power{false})); // "Power source", adapter connected
    EXPECT_FALSE(draft.canAddCondition());
    draft.addCondition();
    EXPECT_EQ(draft.criteria().rows.size(), 12u);

    draft.removeCondition(draft.criteria().rows[3].id);
    EXPECT_TRUE(draft.canAddCondition());
    draft.addCondition();
    EXPECT_EQ(draft.criteria().rows.size(), 12u);
    EXPECT_EQ(draft.rule().criteria, draft.criteria().values());
}

TEST(TriggerRuleDraft, AFirstSampledConditionGivesAZeroDwellThirtySeconds) {
    DraftFixture f;
    // An agent preset saved unchanged keeps dwell 0: nothing runs at first display.
    TriggerRule preset("Agent", {C::Process{"agent"}, C::CPU{20, true}});
    auto unchanged = f.draft(preset);
    EXPECT_TRUE(unchanged.save());
    EXPECT_EQ(f.stored().at(0).dwellSeconds, 0);
    // Its edits keep 0 too: the previous list always held the CPU condition.
    unchanged.setCondition(unchanged.criteria().rows[0].id, C::DiskThroughput{10, true});
    EXPECT_EQ(unchanged.rule().dwellSeconds, 0);

    auto added = f.draft(TriggerRule("New", {}));
    added.addCondition();
    const auto row = added.criteria().rows[0].id;
    EXPECT_EQ(added.rule().dwellSeconds, 0);
    added.setCondition(row, initial(TriggerKind::cpu));
    EXPECT_EQ(added.rule().dwellSeconds, 30);
    added.setCondition(row, initial(TriggerKind::networkThroughput));
    EXPECT_EQ(added.rule().dwellSeconds, 30);
    added.setDwellSeconds(0);
    added.addCondition();
    added.setCondition(added.criteria().rows[1].id, initial(TriggerKind::diskThroughput));
    EXPECT_EQ(added.rule().dwellSeconds, 0);

    // A dwell set by hand is never changed.
    auto manual = f.draft(TriggerRule("Manual", {C::Power{false}}));
    manual.setDwellSeconds(12.5);
    manual.setCondition(manual.criteria().rows[0].id, C::CPU{50, false});
    EXPECT_EQ(manual.rule().dwellSeconds, 12.5);
    // Removing the sampled condition and adding one back counts as a first one again.
    manual.setDwellSeconds(0);
    manual.removeCondition(manual.criteria().rows[0].id);
    manual.addCondition();
    manual.setCondition(manual.criteria().rows[0].id, C::CPU{50, false});
    EXPECT_EQ(manual.rule().dwellSeconds, 30);
}

TEST(TriggerRuleDraft, SaveShowsTheFirstFailingCheck) {
    DraftFixture f;
    const std::string hundred(100, 'n');
    const struct {
        std::string name;
        std::vector<C> conditions;
        double dwell;
        std::optional<std::string_view> error;
    } cases[] = {
        {hundred, {C::Power{false}}, 3600, std::nullopt},
        {hundred + "n", {}, 5000, TriggerRuleMessages::name},
        {"   ", {C::Process{""}}, 0, TriggerRuleMessages::name},
        {"Rule", {}, 5000, TriggerRuleMessages::criteriaCount},
        {"Rule", std::vector<C>(13, C::Power{false}), 0, TriggerRuleMessages::criteriaCount},
        {"Rule", {C::Process{""}}, 3600.5, TriggerRuleMessages::delays},
        {"Rule", {C::Process{""}}, 0, TriggerRuleMessages::conditions},
    };
    for (const auto& c : cases) {
        TriggerRule rule(c.name, c.conditions);
        rule.dwellSeconds = c.dwell;
        auto draft = f.draft(rule);
        const auto before = f.stored();
        EXPECT_EQ(draft.save(), !c.error) << c.name;
        if (c.error) {
            EXPECT_EQ(draft.error(), std::string(*c.error)) << c.name;
            EXPECT_EQ(f.stored(), before);
            // The sheet stays open with the draft as it was; the next attempt replaces the text.
            draft.setName("Fixed");
            draft.save();
            EXPECT_NE(draft.error(), std::string(TriggerRuleMessages::name));
        } else {
            EXPECT_EQ(f.stored().back().name, c.name);
        }
    }
}

TEST(TriggerRuleDraft, TheRuleLimitAndDeletingAnUnsavedRule) {
    DraftFixture f;
    std::vector<TriggerRule> hundred;
    for (int i = 0; i < 100; ++i)
        hundred.emplace_back("Rule " + std::to_string(i), std::vector<C>{C::Power{true}});
    f.model->triggers().write(hundred);

    auto extra = f.draft(TriggerRule("One more", {C::Power{false}}));
    EXPECT_FALSE(extra.save());
    EXPECT_EQ(extra.error(), std::string(TriggerConfigurationError::tooManyRules));

    // Delete on a rule that was never saved leaves the list as it was.
    extra.remove();
    EXPECT_EQ(f.stored(), hundred);
    // Delete on a stored rule removes it by the id it was opened with, whatever the edits.
    auto existing = f.draft(hundred[7]);
    existing.setName("Renamed");
    existing.remove();
    EXPECT_EQ(f.stored().size(), 99u);
    EXPECT_EQ(f.stored()[7].name, "Rule 8");
}

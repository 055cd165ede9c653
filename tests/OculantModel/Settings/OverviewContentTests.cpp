#include "OculantModel/Settings/OverviewContent.h"
#include "support/AppModelFixture.h"

#include <gtest/gtest.h>

using namespace oculant;
using namespace oculant::test;

namespace {

struct RowText {
    std::string title;
    std::string detail;
    std::string button;
    friend bool operator==(const RowText&, const RowText&) = default;
};

std::vector<RowText> texts(const std::vector<OverviewContent::Row>& rows) {
    std::vector<RowText> made;
    for (const auto& row : rows)
        made.push_back({row.title, row.detail, row.buttonTitle});
    return made;
}

const std::string running = "Agents and scripts can request awake holds.";
const std::string paused = "Automation is paused. Manual awake holds still work.";
const std::string setUp = "Set up closed-lid permission in Closed Lid, then enable it for an awake reason.";
const std::string armed = "Closed-lid is armed. Your Mac will keep working with its lid shut.";
const RowText resumeRow{"Automation paused", "This stays paused across relaunch and reboot.", "Resume automation"};

} // namespace

TEST(OverviewContent, RowsFollowTheHoldsAndAutomation) {
    struct Case {
        const char* name;
        std::vector<Hold> holds;
        bool automationPaused;
        bool lidArmed;
        std::vector<RowText> rightNow;
        std::vector<RowText> reasons;
        std::string closedLidLine;
    };
    ModelFixture f;
    Hold cli = f.savedHold(HoldSource::cli, 0, "Deploy");
    cli.expiry.reset();
    const Hold manual = f.savedHold(HoldSource::manual, 90 * 60, "Keep Awake");
    const Hold script = f.savedHold(HoldSource::appleScript, 45, "Script");
    const std::vector<Case> cases{
        {"no holds", {}, false, false, {{"Sleeping normally", running, "Keep Awake"}}, {}, setUp},
        {"indefinite cli and a manual timer",
         {cli, manual},
         false,
         false,
         {{"Awake indefinitely", running, "Stop"}},
         {{"Deploy", "cli \u00B7 Indefinite", "Stop"}, {"Keep Awake", "manual \u00B7 1h 30m left", "Stop"}},
         setUp},
        {"paused without holds", {}, true, false, {{"Sleeping normally", paused, "Keep Awake"}, resumeRow}, {}, setUp},
        {"a script's hold keeps its tag's case",
         {script},
         false,
         false,
         {{"Awake for 45s more", running, "Stop"}},
         {{"Script", "appleScript \u00B7 45s left", "Stop"}},
         setUp},
        {"closed lid armed", {}, false, true, {{"Sleeping normally", running, "Keep Awake"}}, {}, armed},
    };
    for (const Case& c : cases) {
        ModelFixture g;
        g.clock.setWallClock(f.clock.now());
        StateStore(g.state.path()).save(EngineSnapshot{c.holds, c.automationPaused});
        auto model = g.make();
        model->begin();
        g.executor.runPending();
        if (c.lidArmed) {
            g.closedLid->leaseHeld = true;
            g.closedLid->helper = HelperState{};
            g.closedLid->helper->enabled = true;
        }
        const auto content = OverviewContent::make(*model);
        EXPECT_EQ(texts(content.rightNow), c.rightNow) << c.name;
        EXPECT_EQ(texts(content.reasons), c.reasons) << c.name;
        EXPECT_EQ(content.closedLidLine, c.closedLidLine) << c.name;
        EXPECT_TRUE(content.rightNow.front().prominent) << c.name;
        for (std::size_t index = 0; index < content.reasons.size() && index < c.holds.size(); ++index)
            EXPECT_EQ(content.reasons[index].holdID, c.holds[index].id) << c.name;
    }
}

TEST(OverviewContent, AnEnabledStateWithoutTheLeaseIsNotArmed) {
    ModelFixture f;
    auto model = f.make();
    model->begin();
    f.closedLid->helper = HelperState{};
    f.closedLid->helper->enabled = true;
    EXPECT_NE(OverviewContent::make(*model).closedLidLine.find("Set up"), std::string::npos);
}

TEST(OverviewContent, ButtonsActOnTheModel) {
    ModelFixture f;
    const Hold first = f.savedHold(HoldSource::cli, 600, "First");
    const Hold second = f.savedHold(HoldSource::manual, 600, "Second");
    StateStore(f.state.path()).save(EngineSnapshot{{first, second}, false});
    auto model = f.make();
    model->begin();
    f.executor.runPending();

    // A row's Stop ends exactly its hold.
    auto content = OverviewContent::make(*model);
    ASSERT_EQ(content.reasons.size(), 2u);
    OverviewContent::perform(*model, content.reasons[1]);
    ASSERT_EQ(model->engine().holds().size(), 1u);
    EXPECT_EQ(model->engine().holds()[0].id, first.id);

    // The top Stop ends every hold and pauses automation; the paused row offers to resume.
    content = OverviewContent::make(*model);
    OverviewContent::perform(*model, content.rightNow[0]);
    content = OverviewContent::make(*model);
    EXPECT_TRUE(content.reasons.empty());
    ASSERT_EQ(content.rightNow.size(), 2u);
    EXPECT_EQ(content.rightNow[0].buttonTitle, "Keep Awake");
    OverviewContent::perform(*model, content.rightNow[1]);
    EXPECT_FALSE(model->engine().automationPaused());
    EXPECT_EQ(OverviewContent::make(*model).rightNow.size(), 1u);

    // Keep Awake starts the default manual hold.
    OverviewContent::perform(*model, OverviewContent::make(*model).rightNow[0]);
    ASSERT_EQ(model->engine().holds().size(), 1u);
    EXPECT_EQ(model->engine().holds()[0].source, HoldSource::manual);
}

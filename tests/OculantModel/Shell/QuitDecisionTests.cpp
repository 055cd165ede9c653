#include "OculantModel/Features/HoldsFeature.h"
#include "OculantModel/Features/LifecycleFeature.h"
#include "OculantModel/Shell/QuitDecision.h"
#include "support/AppModelFixture.h"

#include <gtest/gtest.h>

using namespace oculant;
using namespace oculant::test;

namespace {

// A model with one running hold and closed lid on lease, whose service answers on a later turn,
// and a quit decision that records its replies and every time it shows the settings window.
struct QuitFixture : ModelFixture {
    std::shared_ptr<AppModel> model;
    std::vector<bool> replies;
    int settingsShown = 0;
    QuitDecision decision{executor, {[this](bool terminate) { replies.push_back(terminate); },
                                     [this] { ++settingsShown; }}};

    QuitFixture() {
        model = make();
        closedLid->leaseHeld = true;
        closedLid->answerLater = &executor;
        model->begin();
        model->holds().start(3600, false);
        decision.setModel(model);
    }

    long disables() const { return std::count(closedLid->calls.begin(), closedLid->calls.end(), "disable"); }
};

} // namespace

TEST(QuitDecision, TwoRequestsTogetherStartOnePreparationAndBothAreAnsweredByIt) {
    QuitFixture fixture;
    // The menu's "Quit Oculant" and SIGTERM in the same turn.
    EXPECT_EQ(fixture.decision.request(), QuitDecision::Answer::later);
    EXPECT_EQ(fixture.decision.request(), QuitDecision::Answer::later);
    EXPECT_TRUE(fixture.decision.awaitingQuit());
    fixture.executor.runPending();

    // As many closed-lid turn-offs as one request alone makes.
    QuitFixture alone;
    alone.decision.request();
    alone.executor.runPending();
    EXPECT_GE(alone.disables(), 1);
    EXPECT_EQ(fixture.disables(), alone.disables());
    EXPECT_EQ(fixture.replies, std::vector<bool>{true});
    EXPECT_FALSE(fixture.decision.awaitingQuit());
    EXPECT_TRUE(fixture.model->stopped());
    EXPECT_TRUE(fixture.model->engine().holds().empty());
    EXPECT_TRUE(fixture.savedHolds().holds.empty());
    EXPECT_EQ(fixture.settingsShown, 0);
}

TEST(QuitDecision, ARefusedQuitKeepsTheModelRunningShowsSettingsAndAllowsTheNextRequest) {
    QuitFixture fixture;
    fixture.closedLid->disableFailure = ClosedLidFailure::failed("The power command timed out.");
    fixture.decision.request();
    fixture.executor.runPending();

    EXPECT_EQ(fixture.replies, std::vector<bool>{false});
    EXPECT_EQ(fixture.settingsShown, 1);
    EXPECT_FALSE(fixture.model->stopped());
    EXPECT_FALSE(fixture.model->preparingToQuit());
    EXPECT_EQ(fixture.model->engine().holds().size(), 1u);
    EXPECT_EQ(fixture.model->message(),
              "Couldn't confirm closed-lid is off. Oculant is staying open: The power command timed out.");

    // The next request is a preparation of its own.
    fixture.closedLid->disableFailure.reset();
    fixture.decision.request();
    fixture.executor.runPending();
    EXPECT_TRUE(fixture.model->stopped());
    EXPECT_EQ(fixture.replies, (std::vector<bool>{false, true}));
}

TEST(QuitDecision, WhileTheUpdaterBlocksNewWorkTheQuitPreparesForTheUpdate) {
    QuitFixture fixture;
    // An update waits for closed lid to be off.
    fixture.closedLid->leaseHeld = false;
    fixture.updater->blocks = true;
    const WakeEngine relaunch(fixture.model->engine().snapshot(), fixture.clock.now(), fixture.power,
                              fixture.model->engine().batteryFloor(),
                              fixture.model->engine().batteryFloorIgnoresAC());
    ASSERT_FALSE(relaunch.holds().empty());
    fixture.decision.request();
    fixture.executor.runPending();

    EXPECT_EQ(fixture.replies, std::vector<bool>{true});
    EXPECT_TRUE(fixture.model->stopped());
    // The holds file keeps what the relaunched application will keep; a plain quit empties it.
    EXPECT_EQ(fixture.savedHolds().holds, relaunch.holds());
}

TEST(QuitDecision, BeforeTheModelServesAQuitIsImmediate) {
    ModelFixture fixture;
    std::vector<bool> replies;
    QuitDecision decision{fixture.executor, {[&](bool terminate) { replies.push_back(terminate); }, {}}};
    EXPECT_EQ(decision.request(), QuitDecision::Answer::now);
    fixture.executor.runPending();
    EXPECT_TRUE(replies.empty());
}

TEST(QuitDecision, PrepareToUpdateIsRefusedWhileClosedLidWorkRuns) {
    QuitFixture fixture;
    fixture.closedLid->isBusy = true;
    std::optional<bool> answer;
    fixture.model->lifecycle().prepareToUpdate([&](bool mayExit) { answer = mayExit; });
    EXPECT_EQ(answer, false);
    EXPECT_EQ(fixture.model->message(), "Turn off closed-lid and finish permission changes before updating.");
    EXPECT_FALSE(fixture.model->stopped());
}

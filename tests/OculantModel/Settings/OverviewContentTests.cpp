/*
 * Checks OverviewContent, the overview settings page built from a running model. make reads the
 * engine's holds, the automation state and the closed-lid helper into right-now rows, one reason
 * row per hold, and a closed-lid line. fill rewrites an existing content the same way, perform
 * runs a row's button on the model, and readsTheSame tells whether a content still matches a fresh
 * make. The tests save engine state through StateStore before making the model, then begin it and
 * run the executor so the holds load. After that they drive the fixture clock, the closed-lid stub
 * and the hold actions.
 */
#include "OculantModel/Menu/ClockWatch.h"
#include "OculantModel/Features/HoldsFeature.h"
#include "OculantModel/Settings/OverviewContent.h"
#include "support/AppModelFixture.h"

#include <gtest/gtest.h>

#include <functional>
#include <ostream>

using namespace oculant;
using namespace oculant::test;

namespace {

// A plain copy of a row's three texts, with equality and a gtest printer so that mismatches print
// readable rows.
struct RowText {
    std::string title;
    std::string detail;
    std::string button;
    friend bool operator==(const RowText&, const RowText&) = default;
    friend void PrintTo(const RowText& row, std::ostream* out) {
        *out << "{" << row.title << " | " << row.detail << " | " << row.button << "}";
    }
};

std::vector<RowText> texts(const std::vector<OverviewContent::Row>& rows) {
    std::vector<RowText> made;
    for (const auto& row : rows)
        made.push_back({row.title, row.detail, row.buttonTitle});
    return made;
}

const std::string running = "Agents and scripts can request awake holds.";
const std::string pausedNote = "Automation is paused. Manual awake holds still work.";
const std::string setUp = "Set up closed-lid permission in Closed Lid, then enable it for an awake reason.";
const std::string armed = "Closed-lid is armed. Your Mac will keep working with its lid shut.";
// This extra right-now row appears only while automation is paused.
const RowText resumeRow{"Automation paused", "This stays paused across relaunch and reboot.", "Resume automation"};

} // namespace

TEST(OverviewContent, RowsFollowTheHoldsAndAutomation) {
    struct Case {
        const char* name;
        std::vector<HoldSource> saved; // timed holds saved before the start, 45 s each
        bool automationPaused;
        // An indefinite hold from the command line, then a manual 90-minute timer, after the start.
        bool startCommandLineAndTimer;
        bool lidArmed;
        std::vector<RowText> rightNow;
        std::vector<RowText> reasons;
        std::string closedLidLine;
    };
    // The top row follows the holds. With none it reads "Sleeping normally" with Keep Awake, an
    // indefinite hold wins over a timed one, and a lone 45 s timer counts its seconds. The note
    // changes when automation pauses, and the closed-lid line needs both the lease and an enabled
    // helper.
    const std::vector<Case> cases{
        {"no holds", {}, false, false, false, {{"Sleeping normally", running, "Keep Awake"}}, {}, setUp},
        {"indefinite cli and a manual timer",
         {},
         false,
         true,
         false,
         {{"Awake indefinitely", running, "Stop"}},
         {{"Deploy", "cli \u00B7 Indefinite", "Stop"}, {"Manual timer", "manual \u00B7 1h 30m left", "Stop"}},
         setUp},
        {"paused without holds", {}, true, false, false, {{"Sleeping normally", pausedNote, "Keep Awake"}, resumeRow}, {},
         setUp},
        {"a script's hold keeps its tag's case",
         {HoldSource::appleScript},
         false,
         false,
         false,
         {{"Awake for 45s more", running, "Stop"}},
         {{"Script", "appleScript \u00B7 45s left", "Stop"}},
         setUp},
        {"closed lid armed", {}, false, false, true, {{"Sleeping normally", running, "Keep Awake"}}, {}, armed},
    };
    // One content refilled case after case, as the page does at every tick, reads as a fresh one.
    OverviewContent refilled;
    for (const Case& c : cases) {
        ModelFixture f;
        std::vector<Hold> saved;
        for (const HoldSource source : c.saved)
            saved.push_back(f.savedHold(source, 45, "Script"));
        // Saved holds and the paused flag are written before make, so they load as restored state.
        StateStore(f.state.path()).save(EngineSnapshot{saved, c.automationPaused});
        auto model = f.make();
        model->begin();
        // Runs the queued work so that the restore has settled before anything is read.
        f.executor.runPending();
        if (c.startCommandLineAndTimer) {
            ASSERT_TRUE(f.startFromCommandLine(*model, "Deploy")) << c.name;
            // 90 * 60 seconds gives the "1h 30m left" detail expected for the manual timer.
            model->holds().start(90 * 60, false);
            f.executor.runPending();
        }
        if (c.lidArmed) {
            // Both the held lease and an enabled helper are set here; the next test shows that an
            // enabled helper alone is not armed.
            f.closedLid->leaseHeld = true;
            f.closedLid->helper = HelperState{};
            f.closedLid->helper->enabled = true;
        }
        const auto content = OverviewContent::make(*model);
        EXPECT_EQ(texts(content.rightNow), c.rightNow) << c.name;
        EXPECT_EQ(texts(content.reasons), c.reasons) << c.name;
        EXPECT_EQ(content.closedLidLine, c.closedLidLine) << c.name;
        EXPECT_TRUE(content.rightNow.front().prominent) << c.name;
        // There is one reason row per hold, in engine order, and each carries its hold's id for
        // its Stop button.
        ASSERT_EQ(content.reasons.size(), model->engine().holds().size()) << c.name;
        for (std::size_t index = 0; index < content.reasons.size(); ++index)
            EXPECT_EQ(content.reasons[index].holdID, model->engine().holds()[index].id) << c.name;
        // The same content is reused across cases, so fill must replace every part rather than add
        // to it.
        OverviewContent::fill(*model, refilled);
        EXPECT_TRUE(refilled.rightNow == content.rightNow) << c.name;
        EXPECT_TRUE(refilled.reasons == content.reasons) << c.name;
        EXPECT_EQ(refilled.closedLidLine, content.closedLidLine) << c.name;
    }
}

TEST(OverviewContent, AnEnabledStateWithoutTheLeaseIsNotArmed) {
    ModelFixture f;
    auto model = f.make();
    model->begin();
    f.closedLid->helper = HelperState{};
    f.closedLid->helper->enabled = true;
    // An enabled helper without the lease still shows the set-up line.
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
    // Stops only the second reason.
    OverviewContent::perform(*model, content.reasons[1]);
    ASSERT_EQ(model->engine().holds().size(), 1u);
    EXPECT_EQ(model->engine().holds()[0].id, first.id);

    // The top Stop ends every hold and pauses automation; the paused row offers to resume.
    content = OverviewContent::make(*model);
    // The top Stop, pressed while holds exist, stops all of them and pauses automation.
    OverviewContent::perform(*model, content.rightNow[0]);
    content = OverviewContent::make(*model);
    EXPECT_TRUE(content.reasons.empty());
    ASSERT_EQ(content.rightNow.size(), 2u);
    // With no holds left, the first row offers Keep Awake again and the second is the resume row.
    EXPECT_EQ(content.rightNow[0].buttonTitle, "Keep Awake");
    // Pressing resume clears the pause, and the extra row goes away.
    OverviewContent::perform(*model, content.rightNow[1]);
    EXPECT_FALSE(model->engine().automationPaused());
    EXPECT_EQ(OverviewContent::make(*model).rightNow.size(), 1u);

    // Keep Awake starts the default manual hold.
    OverviewContent::perform(*model, OverviewContent::make(*model).rightNow[0]);
    ASSERT_EQ(model->engine().holds().size(), 1u);
    EXPECT_EQ(model->engine().holds()[0].source, HoldSource::manual);
}

TEST(OverviewContent, ReadsTheSameOnlyUntilAShownTextWouldChange) {
    ModelFixture f;
    // The 45.5 s and 180.25 s holds end within the 240-second run, while the 2-hour hold stays, as
    // the later check for one hold confirms.
    const Hold soon = f.savedHold(HoldSource::cli, 45.5, "Soon");
    const Hold tea = f.savedHold(HoldSource::manual, 180.25, "Tea");
    const Hold build = f.savedHold(HoldSource::cli, 2 * 3600, "Build");
    StateStore(f.state.path()).save(EngineSnapshot{{soon, tea, build}, false});
    auto model = f.make();
    model->begin();
    f.executor.runPending();

    // Second by second, as the page follows the clock (the model ticks at each change it
    // announces): whenever the content says it reads the same, a fresh reading agrees; otherwise
    // it is read again.
    ClockWatch watch;
    // The watch ticks the model at the times changesAt announces, so holds end and texts change as
    // the clock advances.
    watch.start(model, &OverviewContent::changesAt);
    auto content = OverviewContent::make(*model);
    int same = 0;
    // Each second, a fresh content is compared with the kept one whenever the kept one claims to
    // be unchanged; otherwise the kept one is refilled.
    for (int second = 1; second <= 240; ++second) {
        f.executor.advance(1);
        const auto fresh = OverviewContent::make(*model);
        if (content.readsTheSame(*model)) {
            ++same;
            EXPECT_EQ(texts(content.rightNow), texts(fresh.rightNow)) << "second " << second;
            EXPECT_EQ(texts(content.reasons), texts(fresh.reasons)) << "second " << second;
        } else {
            OverviewContent::fill(*model, content);
        }
    }
    ASSERT_EQ(model->engine().holds().size(), 1u);
    // "Soon" counts its seconds for 46 s and "Tea" its last minute, and both end; the status
    // line and the minutes change a few times: the other ticks read nothing again.
    EXPECT_GE(same, 120) << same;

    // Every other change is seen at once, with the clock standing still.
    const struct {
        const char* name;
        std::function<void()> change;
    } changes[] = {
        {"a hold starts", [&] { ASSERT_TRUE(f.startFromCommandLine(*model, "Deploy")); }},
        {"a hold ends", [&] { model->holds().stop(model->engine().holds().front().id); }},
        {"every hold ends and automation pauses", [&] { model->holds().toggle(); }},
        {"automation resumes", [&] { model->holds().resumeAutomation(); }},
        {"closed lid is armed",
         [&] {
             f.closedLid->leaseHeld = true;
             f.closedLid->helper = HelperState{};
             f.closedLid->helper->enabled = true;
         }},
        {"the wall clock goes back",
         [&] {
             // The wall-clock case needs a running timer, so one is started and the content
             // refilled first. Moving the wall clock 120 s back and ticking must then make the
             // content stale.
             model->holds().start(3600, false);
             f.executor.runPending();
             OverviewContent::fill(*model, content);
             f.clock.setWallClock(f.clock.now().adding(-120));
             model->holds().tick();
         }},
    };
    // Each change starts from a refilled content that reads the same. The change must turn
    // readsTheSame false without the clock advancing, and a refill must then equal a fresh make.
    for (const auto& c : changes) {
        OverviewContent::fill(*model, content);
        ASSERT_TRUE(content.readsTheSame(*model)) << c.name;
        c.change();
        f.executor.runPending();
        EXPECT_FALSE(content.readsTheSame(*model)) << c.name;
        const auto fresh = OverviewContent::make(*model);
        OverviewContent::fill(*model, content);
        EXPECT_EQ(texts(content.rightNow), texts(fresh.rightNow)) << c.name;
        EXPECT_EQ(texts(content.reasons), texts(fresh.reasons)) << c.name;
        EXPECT_EQ(content.closedLidLine, fresh.closedLidLine) << c.name;
    }
}

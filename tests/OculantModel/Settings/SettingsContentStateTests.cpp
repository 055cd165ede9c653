/*
 * Exercises the settings window's page state: arrow-key moves along the sidebar order, one-time
 * use of a page requested through SettingsNavigation, and two flows run against a model built by
 * ModelFixture. The onboarding flow checks that completing onboarding reaches the settings file on
 * disk and raises a single preferences notice however often it is called. The recovery flow starts
 * from an unreadable settings file and checks that a reset copies it into the recovery directory
 * and reports the copy's path.
 */
#include "OculantModel/Settings/SettingsContentState.h"
#include "OculantModel/Settings/SettingsNavigation.h"
#include "support/AppModelFixture.h"

#include <gtest/gtest.h>

using namespace oculant;
using namespace oculant::test;

TEST(SettingsContentState, ArrowKeysMoveOneStepAndStopAtBothEnds) {
    using Move = SettingsContentState::Move;
    struct Case {
        const char* name;
        std::optional<SettingsPage> selected; // through a click first; nothing: the initial state
        std::optional<SettingsPage> focused;  // keyboard focus moved without selecting
        Move move;
        SettingsPage expected;
    };
    // A move starts from the focused item when one is set: with focus on Triggers, up gives Hot
    // Keys, the page just before it, even though Overview is selected. With nothing selected, down
    // goes from Overview to General.
    const Case cases[] = {
        {"up from the first page", SettingsPage::overview, std::nullopt, Move::up, SettingsPage::overview},
        {"down from the last page", SettingsPage::about, std::nullopt, Move::down, SettingsPage::about},
        {"down from the initial page", std::nullopt, std::nullopt, Move::down, SettingsPage::general},
        {"up from the focused item, not the selected one", SettingsPage::overview, SettingsPage::triggers, Move::up,
         SettingsPage::hotKeys},
        {"left does nothing", SettingsPage::safety, std::nullopt, Move::left, SettingsPage::safety},
        {"right does nothing", SettingsPage::safety, std::nullopt, Move::right, SettingsPage::safety},
    };
    for (const Case& c : cases) {
        SettingsContentState state;
        if (c.selected)
            state.select(*c.selected);
        if (c.focused)
            state.focus(c.focused);
        state.move(c.move);
        EXPECT_EQ(state.page(), c.expected) << c.name;
        // Left and right leave focus where it was, so only vertical moves also check that focus
        // followed the selection.
        if (c.move == Move::up || c.move == Move::down) {
            EXPECT_EQ(state.focusedPage(), c.expected) << c.name;
        }
    }
}

TEST(SettingsContentState, ARequestedPageIsSelectedOnceAndConsumed) {
    SettingsContentState state;
    SettingsNavigation navigation;
    // With nothing requested, applying reports no change and the shown page stays Overview.
    EXPECT_FALSE(state.applyRequestedPage(navigation));
    EXPECT_EQ(state.shownPage(), SettingsPage::overview);

    navigation.show(SettingsPage::about);
    EXPECT_TRUE(state.applyRequestedPage(navigation));
    EXPECT_EQ(state.page(), SettingsPage::about);
    EXPECT_EQ(state.focusedPage(), SettingsPage::about);
    // The request is cleared once applied, so a later apply finds nothing to select.
    EXPECT_EQ(navigation.requested(), std::nullopt);
    // The identity pairs the selected page with the epoch passed in, here 4.
    EXPECT_EQ(state.identity(4), (PageIdentity{SettingsPage::about, 4}));
    EXPECT_EQ(SettingsContentState::pageHeading(SettingsPage::safety), "BATTERY & SAFETY");
}

TEST(SettingsContentState, OnboardingEndsOnceThroughTheSettingsFile) {
    ModelFixture f;
    auto model = f.make();
    model->begin();
    EXPECT_TRUE(SettingsContentState::showsWelcome(*model));
    int notices = 0;
    // Adding the comparison's bool counts only preferences notices and ignores any other field the
    // model reports.
    model->observe([&](ModelField field) { notices += field == ModelField::preferences; });

    completeOnboarding(*model);
    EXPECT_TRUE(model->settings().onboardingComplete);
    EXPECT_TRUE(SettingsFile(f.state.path()).load().settings.onboardingComplete);
    EXPECT_FALSE(SettingsContentState::showsWelcome(*model));
    completeOnboarding(*model);
    // The second call finds onboarding already complete and raises no further notice.
    EXPECT_EQ(notices, 1);
}

TEST(SettingsContentState, RecoveryResetKeepsACopyAndNotesIt) {
    ModelFixture f;
    // A lone brace is truncated JSON, so the model starts with settings it cannot read.
    writeFile(f.state.path() / "settings.json", "{");
    auto model = f.make();
    model->begin();
    ASSERT_TRUE(SettingsContentState::showsRecovery(*model));
    EXPECT_FALSE(SettingsContentState::showsWelcome(*model));
    // The start-up message only repeats the issue the card shows.
    EXPECT_EQ(SettingsContentState::recoveryMessage(*model), std::nullopt);
    // Closing the window cannot end onboarding while the settings are unreadable: the model says so.
    completeOnboarding(*model);
    EXPECT_FALSE(model->settings().onboardingComplete);
    ASSERT_TRUE(model->message().has_value());
    EXPECT_TRUE(SettingsContentState::recoveryMessage(*model).has_value());

    SettingsContentState state;
    state.resetUnreadableSettings(*model);
    EXPECT_EQ(state.recoveryError(), std::nullopt);
    ASSERT_TRUE(state.recoveryNote().has_value());
    const std::string prefix = SettingsContentState::resetNotePrefix;
    ASSERT_TRUE(state.recoveryNote()->starts_with(prefix));
    // The note is the prefix followed by the copied file's path, which is read back here as a
    // path.
    const std::filesystem::path copy = state.recoveryNote()->substr(prefix.size());
    EXPECT_EQ(copy.parent_path(), SettingsFile(f.state.path()).recoveryDirectory());
    EXPECT_TRUE(std::filesystem::is_regular_file(copy));
    EXPECT_FALSE(SettingsContentState::showsRecovery(*model));

    // A second reset has nothing to recover: the error shows and the note stays.
    state.resetUnreadableSettings(*model);
    EXPECT_TRUE(state.recoveryError().has_value());
    // The note still names the first copy.
    EXPECT_EQ(state.recoveryNote()->substr(prefix.size()), copy.string());
}

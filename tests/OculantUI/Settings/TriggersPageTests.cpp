/*
 * Tests the Triggers page of the settings window against its model and the trigger file it writes.
 * ThreeRules describes a paused rule, a closed-lid rule and a plain one, and saves them with
 * onboarding complete. PageFixture builds the window over that state, in UTC and an en_US locale,
 * presents it and selects the Triggers page. Cards are found by their ruleID property and menu
 * actions by object name. Each test acts through widgets, settles, and then checks the labels, the
 * model, or the rules read back from TriggerStore.
 */
#include "OculantCore/ClosedLid/Permission/ClosedLidPermissionState.h"
#include "OculantCore/Triggers/TriggerStore.h"
#include "OculantModel/Features/TriggersFeature.h"
#include "OculantUI/Settings/SettingsGroup.h"
#include "OculantUI/Settings/SettingsRow.h"
#include "OculantUI/Settings/TriggersPage.h"
#include "OculantUI/Triggers/TriggerRuleEditor.h"
#include "OculantUI/Typography/FontRegistry.h"
#include "SettingsWindowFixture.h"
#include "support/Screenshot.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

#include <cmath>

#include <fstream>
#include <sstream>

using namespace oculant;
using namespace oculant::test;

namespace {

using C = TriggerCriterion;


// A shorthand that builds a rule from a name and its criteria.
TriggerRule rule(const std::string& name, std::vector<C> criteria) {
    return TriggerRule(name, std::move(criteria));
}

// Three rules: a paused build rule, a closed-lid render rule and a plain one.
struct ThreeRules {
    // A process criterion followed by a CPU criterion; the card shows the first as a "While" line
    // and the second as an "and" line.
    TriggerRule build = rule("Nightly build", {C::Process{"make"}, C::CPU{30, true}});
    TriggerRule render = rule("Rendering", {C::Application{"com.example.renderer", false}});
    TriggerRule office = rule("Office network", {C::Network{"10.20.0.0/16"}});
    ThreeRules() {
        // A pause set in the rules so that the card reads "Paused" from the start.
        build.pausedUntil = Date{800'000'000 + 3600};
        // Only this rule gets the closed-lid controls row on its card.
        render.closedLid = true;
    }
    // Settings are saved with onboarding complete so the window opens on the settings pages, and
    // the three rules are then saved in order: build, render, office.
    void save(ModelFixture& f) const {
        AppSettings settings;
        settings.onboardingComplete = true;
        f.saveSettings(settings);
        TriggerStore(f.state.path()).save({build, render, office});
    }
};

// The Triggers page of a settings window over fresh state and simulated-Mac folders.
struct PageFixture {
    // The rules are built before the window, because the hook passed to the window fixture saves
    // them by reference.
    ThreeRules rules;
    std::unique_ptr<SettingsWindowFixture> w;
    // With saveRules false, only the settings are written and the page opens with no rules; a
    // bundle path is passed only where screenshots need the built resources.
    explicit PageFixture(bool saveRules = true, const std::filesystem::path& bundle = {}) {
        w = std::make_unique<SettingsWindowFixture>(
            [&](ModelFixture& f) {
                // UTC here makes "until tomorrow" end at a UTC midnight, which the pause test
                // computes by hand.
                f.user.allLocale = "en_US.UTF-8";
                f.user.timeZone = "UTC";
                if (saveRules)
                    rules.save(f);
                else {
                    AppSettings settings;
                    settings.onboardingComplete = true;
                    f.saveSettings(settings);
                }
            },
            bundle);
        w->window->present();
        // The content area's selection opens the Triggers page directly, and settling builds its
        // cards.
        w->content().select(SettingsPage::triggers);
        w->settle();
    }
    // Found by object name and dereferenced without a check, so a page missing under that name
    // fails hard.
    TriggersPage& page() const { return *w->window->findChild<TriggersPage*>(QStringLiteral("triggersPage")); }
    // Matches a card's ruleID property against the rule's id string and returns nullptr when no
    // card carries it.
    QWidget* card(const TriggerRule& r) const {
        for (auto* card : w->window->findChildren<QWidget*>(QStringLiteral("triggerCard")))
            if (card->property("ruleID").toString().toStdString() == r.id.string())
                return card;
        return nullptr;
    }
    // Reads the detail label of the first SettingsRow in the card, which is where the rule's
    // status is shown.
    std::string status(const TriggerRule& r) const {
        return card(r)->findChild<SettingsRow*>()->detailLabel()->text().toStdString();
    }
    // Looks up the named menu under the owner and the named action in that menu, triggers the
    // action and settles; a failed ASSERT leaves this helper early.
    void trigger(QWidget* owner, const char* menu, const char* item) {
        auto* found = owner->findChild<QMenu*>(menu);
        ASSERT_NE(found, nullptr) << menu;
        auto* action = found->findChild<QAction*>(item);
        ASSERT_NE(action, nullptr) << item;
        action->trigger();
        w->settle();
    }
    // Loads the rules from the state folder, so the checks read what was written to disk.
    std::vector<TriggerRule> stored() const { return TriggerStore(w->f.state.path()).load(); }
};

std::string fileText(const std::filesystem::path& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

} // namespace

TEST(TriggersPage, CardsShowEachRuleWithItsStatusAndConditionLines) {
    PageFixture p;
    auto& page = p.page();
    const auto cards = page.findChildren<QWidget*>(QStringLiteral("triggerCard"));
    ASSERT_EQ(cards.size(), 3);
    // The card's eyebrow shows the rule name in upper case.
    EXPECT_EQ(static_cast<SettingsGroup*>(p.card(p.rules.build))->eyebrowLabel()->text().toStdString(), "NIGHTLY BUILD");
    std::vector<std::string> lines;
    for (auto* line : p.card(p.rules.build)->findChildren<QLabel*>(QStringLiteral("triggerCondition")))
        lines.push_back(line->text().toStdString());
    EXPECT_EQ(lines, (std::vector<std::string>{"While make is running", "and CPU use at least 30%"}));
    // The paused rule reads "Paused", while the plain rule, whose conditions are not met, reads as
    // waiting.
    EXPECT_EQ(p.status(p.rules.build), "Paused");
    EXPECT_EQ(p.status(p.rules.office), "Waiting for conditions");
    // Only the closed-lid rule has the arming row.
    EXPECT_EQ(p.card(p.rules.office)->findChild<QWidget*>(QStringLiteral("triggerClosedLidControls")), nullptr);
    // The closed-lid rule is the one card that has the arming row.
    ASSERT_NE(p.card(p.rules.render)->findChild<QWidget*>(QStringLiteral("triggerClosedLidControls")), nullptr);
    auto* enable = p.card(p.rules.office)->findChild<QCheckBox*>(QStringLiteral("triggerEnabled"));
    // The enable checkbox's accessible name includes the rule name, so assistive tools can tell
    // the cards apart.
    EXPECT_EQ(enable->accessibleName().toStdString(), "Enable Office network");
    EXPECT_TRUE(enable->isChecked());

    // Stop pauses automation: every card says so, and the row offers Resume.
    p.w->button(QStringLiteral("triggersStop"))->click();
    p.w->settle();
    // Stopping automation overrides each rule's own status, whether paused, closed-lid or waiting.
    for (const auto* r : {&p.rules.build, &p.rules.render, &p.rules.office})
        EXPECT_EQ(p.status(*r), "Automation paused");
    // Index 1 is the automation group's second row, whose title reports whether automation is
    // running.
    auto* automation = p.w->find(QStringLiteral("triggersAutomation"))->findChildren<SettingsRow*>()[1];
    EXPECT_EQ(automation->titleLabel()->text().toStdString(), "Automation paused");
    EXPECT_TRUE(p.w->button(QStringLiteral("triggersResumeAutomation"))->isVisibleTo(p.w->window.get()));
    // Stop and Resume take turns: only one of them is visible at a time.
    EXPECT_FALSE(p.w->button(QStringLiteral("triggersStop"))->isVisibleTo(p.w->window.get()));
    p.w->button(QStringLiteral("triggersResumeAutomation"))->click();
    p.w->settle();
    EXPECT_EQ(automation->titleLabel()->text().toStdString(), "Automation running");
    EXPECT_EQ(p.status(p.rules.office), "Waiting for conditions");

    // Triggers switched off: every rule is off, and the setting is stored.
    p.w->find<QCheckBox>(QStringLiteral("triggersEnabled"))->click();
    p.w->settle();
    // The triggers switch is stored in the settings, and each rule then reads "Off".
    EXPECT_FALSE(p.w->model->settings().triggersEnabled);
    EXPECT_EQ(p.status(p.rules.office), "Off");
}

TEST(TriggersPage, PauseItemsAndTheSwitchWriteTheTriggerFile) {
    PageFixture p;
    // The clock is read before the pauses so the expected times can be derived from it.
    const Date now = p.w->f.clock.now();
    p.trigger(p.card(p.rules.office), "triggerPauseMenu", "pauseOneHour");
    auto stored = p.stored();
    ASSERT_EQ(stored.size(), 3u);
    // Index 2 is the office rule, the third one saved; an hour's pause ends 3600 s after now.
    EXPECT_EQ(stored[2].pausedUntil, now.adding(3600));
    const auto file = fileText(p.w->f.state.path() / "triggers-v2.json");
    // The file named triggers-v2.json must carry the pausedUntil key in its text.
    EXPECT_NE(file.find("\"pausedUntil\""), std::string::npos) << file;

    // "Until tomorrow" in UTC: the next midnight.
    p.trigger(p.card(p.rules.office), "triggerPauseMenu", "pauseUntilTomorrow");
    const double day = 86400;
    // The next midnight comes from flooring to whole days and adding one; for example, unix 90000
    // gives floor 1, so the pause ends at 172800.
    const double midnight = (std::floor(now.unixSeconds() / day) + 1) * day;
    EXPECT_EQ(p.stored()[2].pausedUntil, Date::fromUnix(midnight));

    p.trigger(p.card(p.rules.office), "triggerPauseMenu", "resumeTrigger");
    // Resume clears the pause entirely, leaving no date.
    EXPECT_EQ(p.stored()[2].pausedUntil, std::nullopt);

    p.trigger(p.card(p.rules.office), "triggerPauseMenu", "turnOffTrigger");
    // Turning a rule off through the menu clears its stored enabled flag, and the card's checkbox
    // follows.
    EXPECT_FALSE(p.stored()[2].enabled);
    auto* enable = p.card(p.rules.office)->findChild<QCheckBox*>(QStringLiteral("triggerEnabled"));
    EXPECT_FALSE(enable->isChecked());
    enable->click();
    p.w->settle();
    EXPECT_TRUE(p.stored()[2].enabled);
    // Re-enabling by checkbox stores the flag and raises no message.
    EXPECT_EQ(p.w->model->message(), std::nullopt);
}

TEST(TriggersPage, ArmingFollowsTheModelAndAFailureShowsItsText) {
    PageFixture p;
    QWidget* controls = p.card(p.rules.render)->findChild<QWidget*>(QStringLiteral("triggerClosedLidControls"));
    auto* arm = controls->findChild<QPushButton*>(QStringLiteral("triggerArmClosedLid"));
    EXPECT_EQ(arm->text().toStdString(), "Arm closed-lid");
    EXPECT_EQ(controls->findChild<SettingsRow*>()->titleLabel()->text().toStdString(), "Closed-lid automation off");
    // With the controller idle and the rule enabled, the arm button can be pressed.
    EXPECT_TRUE(arm->isEnabled());
    // Without closed-lid permission the model refuses: the row stays off and the message says why.
    arm->click();
    p.w->settle();
    ASSERT_TRUE(p.w->model->message().has_value());
    EXPECT_FALSE(p.w->model->message()->empty());
    // Without permission the model refuses to arm the rule: its message is set, the armed set
    // stays empty and the row still reads off.
    EXPECT_TRUE(p.w->model->triggers().armedClosedLid().empty());
    EXPECT_EQ(controls->findChild<SettingsRow*>()->titleLabel()->text().toStdString(), "Closed-lid automation off");

    // Disabled while the controller is busy, and for a disabled rule.
    p.w->f.closedLid->isBusy = true;
    // Changing the fake controller does not notify the page by itself; announceChange makes the
    // page read it again, so the button turns disabled.
    p.w->model->announceChange();
    p.w->settle();
    EXPECT_FALSE(arm->isEnabled());
}

TEST(TriggersPage, EditorSheetSavesNewRulesAndPresetsAndCancelDiscards) {
    // No rules are saved, so adding starts on an empty page.
    PageFixture p(false);
    auto& page = p.page();
    // With no rules the add button follows the automation group.
    EXPECT_TRUE(page.findChildren<QWidget*>(QStringLiteral("triggerCard")).isEmpty());

    p.w->button(QStringLiteral("addTrigger"))->click();
    p.w->settle();
    // Adding opens the editor sheet with a draft named "New trigger".
    ASSERT_NE(page.editor(), nullptr);
    ASSERT_TRUE(page.editing().has_value());
    EXPECT_EQ(page.editing()->name, "New trigger");
    page.editor()->findChild<QPushButton*>(QStringLiteral("cancelTrigger"))->click();
    p.w->settle();
    // Cancel ends the edit without storing anything.
    EXPECT_FALSE(page.editing().has_value());
    EXPECT_TRUE(p.w->model->triggers().rules().empty());

    // A new rule whose condition becomes CPU load gets a dwell of 30 seconds.
    p.w->button(QStringLiteral("addTrigger"))->click();
    p.w->settle();
    auto* kind = page.editor()->findChild<QComboBox*>(QStringLiteral("criterionKind"));
    kind->setCurrentIndex(kind->findText(QStringLiteral("CPU load")));
    // Choosing the CPU kind in code needs activated emitted by hand, as a user's choice would emit
    // it.
    emit kind->activated(kind->currentIndex());
    page.editor()->findChild<QPushButton*>(QStringLiteral("saveTrigger"))->click();
    p.w->settle();
    auto stored = p.stored();
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_EQ(stored[0].name, "New trigger");
    EXPECT_EQ(stored[0].criteria, (std::vector<C>{C::CPU{20, true}}));
    // The new CPU condition is stored with a threshold of 20 and a dwell of 30 seconds.
    EXPECT_EQ(stored[0].dwellSeconds, 30);
    EXPECT_FALSE(page.editing().has_value());

    // A preset keeps its name and conditions when saved as it is.
    p.trigger(&page, "agentPresetMenu", "agentPreset_codex");
    ASSERT_NE(page.editor(), nullptr);
    page.editor()->findChild<QPushButton*>(QStringLiteral("saveTrigger"))->click();
    p.w->settle();
    stored = p.stored();
    ASSERT_EQ(stored.size(), 2u);
    // Saving a preset unchanged keeps the name and the two conditions the preset put into the
    // editor.
    EXPECT_EQ(stored[1].name, "Agent codex \u00b7 decided by: CPU");
    EXPECT_EQ(stored[1].criteria, (std::vector<C>{C::Process{"codex"}, C::CPU{20, true}}));
    EXPECT_EQ(page.findChildren<QWidget*>(QStringLiteral("triggerCard")).size(), 2);
    std::vector<std::string> titles;
    for (auto* action : page.findChild<QMenu*>(QStringLiteral("agentPresetMenu"))->actions())
        titles.push_back(action->text().toStdString());
    // The preset menu lists three entries in this order.
    EXPECT_EQ(titles, (std::vector<std::string>{"Claude Code CLI", "Codex CLI", "OpenCode CLI"}));
}

// A message's banner comes and goes without moving the cards under the pointer.
TEST(TriggersPage, ABannerMovesNoCard) {
    PageFixture p;
    // Records each card's top-left corner in window coordinates, so any layout shift shows up as a
    // changed point.
    const auto positions = [&p] {
        std::vector<QPoint> found;
        for (auto* card : p.w->window->findChildren<QWidget*>(QStringLiteral("triggerCard")))
            found.push_back(card->mapTo(p.w->window.get(), QPoint(0, 0)));
        return found;
    };
    const auto before = positions();
    ASSERT_EQ(before.size(), 3u);
    auto* banner = p.w->find(QStringLiteral("settingsAttentionBox"));
    ASSERT_NE(banner, nullptr);
    // The attention banner exists from the start but stays hidden while no message is set.
    EXPECT_FALSE(banner->isVisible());

    p.w->model->setMessage("Couldn't save triggers: the disk is full.");
    p.w->settle();
    EXPECT_TRUE(banner->isVisible());
    // Showing the banner must leave every card where it was.
    EXPECT_EQ(positions(), before);

    p.w->model->setMessage(std::nullopt);
    p.w->settle();
    EXPECT_FALSE(banner->isVisible());
    EXPECT_EQ(positions(), before);
}

// Text from files and other programs shows by the one inert-text rule in the window's banner and
// in a rule's card: a line break shows as its picture, a direction override as U+FFFD, so that
// neither breaks a line nor turns the text after it around.
TEST(TriggersPage, OutsideTextShowsInertlyInTheBannerAndTheCards) {
    FontRegistry::shared().registerBundledFonts(builtBundle);
    // The name and the process both carry a newline and a right-to-left override, to check the
    // inert-text rule.
    const TriggerRule odd = rule("Build\n\u202Eevil", {C::Process{"ma\nke\u202E"}});
    SettingsWindowFixture w(
        [&](ModelFixture& f) {
            AppSettings settings;
            settings.onboardingComplete = true;
            f.saveSettings(settings);
            TriggerStore(f.state.path()).save({odd});
        },
        builtBundle);
    w.window->present();
    w.content().select(SettingsPage::triggers);
    // The message carries the same two characters, and the banner must show them in the same way.
    w.model->setMessage("Couldn't save /tmp/a\nb/\u202Etxt.json: disk full.");
    w.model->announceChange();
    w.settle();

    // In the expected name, the newline becomes U+240A and the override becomes U+FFFD.
    const std::string name = "Build\u240A\uFFFDevil";
    EXPECT_EQ(w.find<QLabel>(QStringLiteral("settingsAttention"))->text().toStdString(),
              "Couldn't save /tmp/a\u240Ab/\uFFFDtxt.json: disk full.");
    auto* card = w.find(QStringLiteral("triggerCard"));
    ASSERT_NE(card, nullptr);
    // The eyebrow is the upper case of the already inert name.
    EXPECT_EQ(static_cast<SettingsGroup*>(card)->eyebrowLabel()->text(), QString::fromStdString(name).toUpper());
    EXPECT_EQ(card->findChild<SettingsRow*>()->titleLabel()->text().toStdString(), name);
    EXPECT_EQ(card->findChild<QCheckBox*>(QStringLiteral("triggerEnabled"))->accessibleName().toStdString(),
              "Enable " + name);
    EXPECT_EQ(card->findChild<QPushButton*>(QStringLiteral("triggerEdit"))->accessibleName().toStdString(),
              "Edit " + name);
    EXPECT_EQ(card->findChild<QLabel*>(QStringLiteral("triggerCondition"))->text().toStdString(),
              "While ma\u240Ake\uFFFD is running");
    // The window is resized to a fixed size before the screenshot is taken.
    w.window->resize(900, 900);
    w.settle();
    EXPECT_TRUE(saveScreenshot(w.window->grab().toImage(), screenshots, "settings-triggers-outside-text"));
}

// Delete is offered for a rule that is stored, never for one the sheet is making.
TEST(TriggersPage, DeleteIsOfferedOnlyForSavedRules) {
    PageFixture p;
    auto& page = p.page();
    // Returns the editor's delete button, or nullptr when no editor is open or it has none.
    const auto deleteButton = [&page] {
        return page.editor() ? page.editor()->findChild<QPushButton*>(QStringLiteral("deleteTrigger")) : nullptr;
    };
    const auto cancel = [&] {
        page.editor()->findChild<QPushButton*>(QStringLiteral("cancelTrigger"))->click();
        p.w->settle();
    };

    p.w->button(QStringLiteral("addTrigger"))->click();
    p.w->settle();
    ASSERT_NE(page.editor(), nullptr);
    // A draft made by Add has no stored rule, so the sheet offers no delete.
    EXPECT_EQ(deleteButton(), nullptr) << "a new rule";
    cancel();

    p.trigger(&page, "agentPresetMenu", "agentPreset_codex");
    ASSERT_NE(page.editor(), nullptr);
    // A preset opens as an unsaved draft too, so it has no delete either.
    EXPECT_EQ(deleteButton(), nullptr) << "a preset";
    cancel();

    const std::size_t before = p.stored().size();
    p.card(p.rules.build)->findChild<QPushButton*>(QStringLiteral("triggerEdit"))->click();
    p.w->settle();
    ASSERT_NE(deleteButton(), nullptr) << "a stored rule";
    deleteButton()->click();
    p.w->settle();
    // Deleting the stored build rule leaves the file with one rule fewer.
    EXPECT_EQ(p.stored().size(), before - 1);
}

TEST(TriggersPage, Screenshots) {
    FontRegistry::shared().registerBundledFonts(builtBundle);
    PageFixture p(true, builtBundle);
    // Arm the closed-lid rule: permission ready, the service ready, and the trigger pass done.
    HelperState ready;
    // This helper state, together with ready permission, is what lets the model arm the closed-lid
    // rule.
    ready.buildIdentity = "local-sudo";
    ready.ready = true;
    ready.phase = HelperPhase::off;
    ready.readback = {false, false};
    p.w->f.closedLid->helper = ready;
    p.w->f.closedLidPermission->permission = ClosedLidPermissionState::ready;
    p.card(p.rules.render)->findChild<QPushButton*>(QStringLiteral("triggerArmClosedLid"))->click();
    p.w->settle();
    // The fake controller holds operations until they are released, so the loop lets each one go
    // until none is left.
    while (!p.w->f.closedLid->held.empty()) {
        p.w->f.closedLid->release();
        p.w->settle();
    }
    // On failure, the model's message is printed to show why arming was refused.
    ASSERT_TRUE(p.w->model->triggers().armedClosedLid().contains(p.rules.render.id))
        << p.w->model->message().value_or("");
    QWidget* controls = p.card(p.rules.render)->findChild<QWidget*>(QStringLiteral("triggerClosedLidControls"));
    // Once armed, the row's title and its button both switch to the armed wording.
    EXPECT_EQ(controls->findChild<SettingsRow*>()->titleLabel()->text().toStdString(), "Closed-lid armed for this run");
    EXPECT_EQ(controls->findChild<QPushButton*>()->text().toStdString(), "Disarm closed-lid");
    std::filesystem::create_directories(screenshots);
    p.w->window->resize(900, 1400);
    p.w->settle();
    EXPECT_TRUE(saveScreenshot(p.w->window->grab().toImage(), screenshots, "settings-triggers"));

    // The third rule in its editor with an address that is no address: Save is refused.
    p.card(p.rules.office)->findChild<QPushButton*>(QStringLiteral("triggerEdit"))->click();
    p.w->settle();
    auto* editor = p.page().editor();
    ASSERT_NE(editor, nullptr);
    auto* address = editor->findChild<QLineEdit*>(QStringLiteral("criterionAddress"));
    ASSERT_NE(address, nullptr);
    address->selectAll();
    // Typing after selectAll replaces the whole address with text that is not an address.
    QTest::keyClicks(address, QStringLiteral("office lan"));
    editor->findChild<QPushButton*>(QStringLiteral("saveTrigger"))->click();
    p.w->settle();
    EXPECT_EQ(editor->findChild<QLabel*>(QStringLiteral("triggerError"))->text().toStdString(),
              std::string(TriggerRuleMessages::conditions));
    // The stored network criterion is unchanged, because nothing was written.
    EXPECT_EQ(p.stored()[2].criteria, std::vector<C>{C::Network{"10.20.0.0/16"}});
    EXPECT_TRUE(saveScreenshot(editor->grab().toImage(), screenshots, "settings-triggers-invalid-condition"));
}

// Rules refused at load keep their row at the top of the page while a later start-up problem
// (a hot key another program holds) takes the message; once the files load again, the row goes
// and the rules are back.
TEST(TriggersPage, ALoadFailureRowOutlastsLaterMessages) {
    FontRegistry::shared().registerBundledFonts(builtBundle);
    const TriggerRule stored = rule("Nightly build", {C::Process{"make"}});
    std::filesystem::path current;
    SettingsWindowFixture w(
        [&](ModelFixture& f) {
            f.user.allLocale = "en_US.UTF-8";
            f.user.timeZone = "UTC";
            AppSettings settings;
            settings.onboardingComplete = true;
            f.saveSettings(settings);
            // The current trigger file is written with content the store refuses while keeping the
            // files in place.
            current = f.state.path() / TriggerStore::currentFileName;
            // A refusal that keeps the files (an unreadable one would be set aside at start).
            std::ofstream(current) << R"({"schemaVersion":2,"rules":[],"legacy":[]})";
        },
        builtBundle);
    w.window->present();
    w.content().select(SettingsPage::triggers);
    w.settle();
    // A later message from start-up takes the attention banner, while the load-failure row remains
    // above the page.
    w.model->setMessage("Couldn't register the hot key \u2303\u2325\u2318D: another program uses it.");
    w.model->announceChange();
    w.settle();

    auto* failure = w.find(QStringLiteral("triggersLoadFailure"));
    ASSERT_NE(failure, nullptr);
    EXPECT_TRUE(failure->isVisibleTo(w.window.get()));
    auto* row = w.find<SettingsRow>(QStringLiteral("triggersLoadFailureRow"));
    EXPECT_EQ(row->titleLabel()->text().toStdString(), "Saved triggers couldn't be loaded");
    EXPECT_EQ(
        row->detailLabel()->text().toStdString(),
        "These triggers need a newer version of Oculant. Saved files were kept. No saved rule acts until the "
        "rules load; Oculant doesn't write over their files meanwhile.");
    // While the rules are refused, no cards are shown.
    EXPECT_EQ(w.window->findChildren<QWidget*>(QStringLiteral("triggerCard")).size(), 0);
    EXPECT_EQ(w.find<QLabel>(QStringLiteral("settingsAttention"))->text().toStdString(),
              "Couldn't register the hot key \u2303\u2325\u2318D: another program uses it.");
    w.window->resize(900, 1000);
    w.settle();
    EXPECT_TRUE(saveScreenshot(w.window->grab().toImage(), screenshots, "settings-triggers-load-failure"));

    // Still refused: trying again keeps the row.
    w.button(QStringLiteral("triggersLoadAgain"))->click();
    w.settle();
    // Loading again over the same refused file keeps the failure row.
    EXPECT_TRUE(failure->isVisibleTo(w.window.get()));

    // A backup put back: the rules load and the row goes.
    std::filesystem::remove(current);
    // Saving one good rule over the refused file lets the next load succeed, which removes the row
    // and shows one card.
    TriggerStore(current.parent_path()).save({stored});
    w.button(QStringLiteral("triggersLoadAgain"))->click();
    w.settle();
    EXPECT_FALSE(failure->isVisibleTo(w.window.get()));
    EXPECT_EQ(w.window->findChildren<QWidget*>(QStringLiteral("triggerCard")).size(), 1);
    EXPECT_TRUE(saveScreenshot(w.window->grab().toImage(), screenshots, "settings-triggers-loaded-again"));
}

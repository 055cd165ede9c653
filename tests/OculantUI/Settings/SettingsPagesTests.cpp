#include "OculantCore/Holds/StateStore.h"
#include "OculantModel/Features/HoldsFeature.h"
#include "OculantModel/Features/StatusPresentation.h"
#include "OculantModel/Settings/SettingsContentState.h"
#include "OculantModel/Settings/OverviewContent.h"
#include "OculantUI/Settings/HoldRowList.h"
#include "OculantUI/Settings/OverviewPage.h"
#include "OculantUI/Settings/SettingsPageView.h"
#include "OculantUI/Settings/SettingsRow.h"
#include "OculantUI/Settings/SettingsTheme.h"
#include "OculantUI/Typography/FontRegistry.h"
#include "SettingsWindowFixture.h"
#include "support/Screenshot.h"

#include <QComboBox>
#include <QElapsedTimer>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <gtest/gtest.h>

#include <algorithm>

using namespace oculant;
using namespace oculant::test;

namespace {

// An indefinite hold from the command line and a timed manual one, started once the model runs.
struct TwoHolds {
    Hold cli;
    Hold manual;
    static void completeOnboarding(ModelFixture& f) { onboarded(f); }
    void start(SettingsWindowFixture& w) {
        ASSERT_TRUE(w.f.startFromCommandLine(*w.model, "Nightly backup"));
        w.model->holds().start(25 * 60, false);
        w.settle();
        ASSERT_EQ(w.model->engine().holds().size(), 2u);
        cli = w.model->engine().holds()[0];
        manual = w.model->engine().holds()[1];
    }
};

std::vector<QAbstractButton*> stopButtons(const SettingsWindowFixture& w) {
    auto found = w.window->findChildren<QAbstractButton*>(QStringLiteral("overviewStopHold"));
    return {found.begin(), found.end()};
}

} // namespace

TEST(OverviewPage, StopEndsThatHoldInHoldsJSON) {
    SettingsWindowFixture w(TwoHolds::completeOnboarding);
    TwoHolds holds;
    holds.start(w);
    w.window->present();
    w.settle();
    auto buttons = stopButtons(w);
    ASSERT_EQ(buttons.size(), 2u);
    auto* manualStop = buttons[1];
    EXPECT_EQ(manualStop->property("holdID").toString().toStdString(), holds.manual.id.string());

    manualStop->click();
    w.settle();
    const auto saved = w.f.savedHolds().holds;
    ASSERT_EQ(saved.size(), 1u);
    EXPECT_EQ(saved[0].id, holds.cli.id);
    EXPECT_EQ(stopButtons(w).size(), 1u);
    EXPECT_EQ(w.button(QStringLiteral("overviewToggle"))->text().toStdString(), "Stop");
}

// A closed window leaves its page alone while the model changes (the clock ticks while holds
// exist) and is current again when it is shown.
TEST(OverviewPage, AClosedWindowCatchesUpWhenShownAgain) {
    SettingsWindowFixture w(TwoHolds::completeOnboarding);
    w.window->present();
    w.settle();
    EXPECT_TRUE(stopButtons(w).empty());
    w.window->close();
    TwoHolds holds;
    holds.start(w);
    EXPECT_TRUE(stopButtons(w).empty()) << "the hidden page followed the model";

    w.window->present();
    w.settle();
    const auto buttons = stopButtons(w);
    ASSERT_EQ(buttons.size(), 2u);
    EXPECT_EQ(buttons[0]->property("holdID").toString().toStdString(), holds.cli.id.string());
    EXPECT_EQ(w.button(QStringLiteral("overviewToggle"))->text().toStdString(), "Stop");
    // Shown, it follows again.
    w.model->holds().stop(holds.cli.id);
    w.settle();
    EXPECT_EQ(stopButtons(w).size(), 1u);
}

namespace {

// The hold rows made as widgets: their index in the list and their title and detail.
struct MadeRow {
    std::size_t index;
    std::string title;
    std::string detail;
    std::string holdID;
    friend bool operator==(const MadeRow&, const MadeRow&) = default;
};

std::vector<MadeRow> madeRows(const SettingsWindowFixture& w) {
    std::vector<MadeRow> made;
    auto* list = w.find<HoldRowList>(QStringLiteral("holdRowList"));
    if (!list)
        return made;
    for (const auto& [index, row] : list->madeRows()) {
        auto* button = row->findChild<QAbstractButton*>(QStringLiteral("overviewStopHold"));
        made.push_back({index, row->titleLabel()->text().toStdString(),
                        row->detailLabel() ? row->detailLabel()->text().toStdString() : std::string(),
                        button ? button->property("holdID").toString().toStdString() : std::string()});
    }
    return made;
}

// What the rows at those indexes read when built fresh from the model.
std::vector<MadeRow> freshRows(const SettingsWindowFixture& w, const std::vector<MadeRow>& made) {
    const auto reasons = OverviewContent::make(*w.model).reasons;
    std::vector<MadeRow> fresh;
    for (const MadeRow& row : made) {
        if (row.index >= reasons.size())
            return {};
        const auto& reason = reasons[row.index];
        fresh.push_back({row.index, reason.title, reason.detail, reason.holdID ? reason.holdID->string() : ""});
    }
    return fresh;
}

} // namespace

// Only the hold rows in view are made; those that are follow the model, and what they show
// after any number of changes, scrolls and resizes is what a page built afresh shows.
TEST(OverviewPage, MakesOnlyTheRowsInViewAndTheyReadAsBuiltFresh) {
    SettingsWindowFixture w(TwoHolds::completeOnboarding);
    for (int index = 0; index < 120; ++index)
        ASSERT_TRUE(w.f.startFromCommandLine(*w.model, "Hold " + std::to_string(index), 2 * 3600 + 30 + index * 60));
    w.window->resize(900, 640);
    w.window->present();
    w.settle();
    auto* area = w.find<QScrollArea>(QStringLiteral("settingsPageArea"));
    auto* list = w.find<HoldRowList>(QStringLiteral("holdRowList"));
    ASSERT_NE(area, nullptr);
    ASSERT_NE(list, nullptr);
    const auto check = [&](const char* when) {
        SCOPED_TRACE(when);
        const auto made = madeRows(w);
        ASSERT_FALSE(made.empty());
        EXPECT_LT(made.size(), 30u) << "rows out of view were made";
        EXPECT_EQ(made, freshRows(w, made));
        // The list is as tall as every row, made or not.
        EXPECT_EQ(list->rows().size(), w.model->engine().holds().size());
        // The made rows are the ones in view, placed one under the other.
        const QRect view(area->viewport()->mapTo(w.window.get(), QPoint(0, 0)), area->viewport()->size());
        for (const auto& [index, row] : list->madeRows())
            EXPECT_TRUE(QRect(row->mapTo(w.window.get(), QPoint(0, 0)), row->size()).intersects(view)) << index;
    };
    check("first shown");
    EXPECT_EQ(madeRows(w).front().title, "Hold 0");

    w.f.executor.advance(60);
    w.settle();
    check("a minute later");

    // Holds in view and out of it end, and new ones come at the end.
    const auto holds = w.model->engine().holds();
    for (std::size_t index : {0u, 1u, 2u, 60u, 119u})
        w.model->holds().stop(holds[index].id);
    ASSERT_TRUE(w.f.startFromCommandLine(*w.model, "Late hold", 600));
    w.settle();
    check("after ends and a start");
    EXPECT_EQ(madeRows(w).front().title, "Hold 3");

    area->verticalScrollBar()->setValue(area->verticalScrollBar()->maximum());
    w.settle();
    check("scrolled to the end");
    EXPECT_EQ(madeRows(w).back().title, "Late hold");
    EXPECT_EQ(madeRows(w).back().index, w.model->engine().holds().size() - 1);

    area->verticalScrollBar()->setValue(area->verticalScrollBar()->maximum() / 2);
    w.f.executor.advance(120);
    w.settle();
    check("scrolled half-way, two minutes later");

    w.window->resize(600, 900);
    w.settle();
    check("narrower and taller");

    // A Stop button stops the hold its row shows.
    const auto made = madeRows(w);
    auto* row = list->madeRows().front().second;
    auto* stop = row->findChild<QAbstractButton*>(QStringLiteral("overviewStopHold"));
    ASSERT_NE(stop, nullptr);
    const std::string stopped = made.front().holdID;
    stop->click();
    w.settle();
    for (const Hold& hold : w.model->engine().holds())
        EXPECT_NE(hold.id.string(), stopped);
    EXPECT_EQ(w.model->engine().holds().size(), 115u);
    check("after a Stop");
}

// A long hold label wraps onto as many lines as it needs, as on the other pages: its row grows
// and the rows after it move down, whatever the width; the detail stays on one line.
TEST(OverviewPage, LongLabelsWrapAndTheirRowsGrow) {
    SettingsWindowFixture w(TwoHolds::completeOnboarding);
    const std::string longLabel = "Nightly build of every package in the tree, with the documentation, the "
                                  "translations and the installers for each platform we ship";
    ASSERT_TRUE(w.f.startFromCommandLine(*w.model, "Short", 3600));
    ASSERT_TRUE(w.f.startFromCommandLine(*w.model, longLabel, 3600));
    ASSERT_TRUE(w.f.startFromCommandLine(*w.model, "After", 3600));
    for (const int width : {900, 640}) {
        SCOPED_TRACE(width);
        w.window->resize(width, 700);
        w.window->present();
        w.settle();
        auto* list = w.find<HoldRowList>(QStringLiteral("holdRowList"));
        ASSERT_NE(list, nullptr);
        const auto made = list->madeRows();
        ASSERT_EQ(made.size(), 3u);
        const SettingsRow* shortRow = made[0].second;
        const SettingsRow* longRow = made[1].second;
        auto* title = qobject_cast<SettingsText*>(longRow->titleLabel());
        ASSERT_NE(title, nullptr);
        EXPECT_EQ(title->text().toStdString(), longLabel);
        EXPECT_TRUE(title->wordWrap());
        EXPECT_FALSE(title->isElided());
        // Every line of the title fits in the row.
        EXPECT_GE(title->height(), title->heightForWidth(title->width()));
        EXPECT_GT(title->height(), 2 * shortRow->titleLabel()->height() - 2) << "one line only";
        EXPECT_GT(longRow->height(), shortRow->height());
        // The rows follow one another without overlapping.
        for (std::size_t index = 1; index < made.size(); ++index)
            EXPECT_GT(made[index].second->geometry().top(), made[index - 1].second->geometry().bottom());
        EXPECT_GE(list->height(), made.back().second->geometry().bottom());
        std::filesystem::create_directories(screenshots);
        EXPECT_TRUE(saveScreenshot(w.window->grab().toImage(), screenshots,
                                   "settings-overview-long-label-" + std::to_string(width)));
    }
}

// A burst of changes is read at most once per follow interval; the page then shows the last.
TEST(OverviewPage, FollowsABurstOfChangesAFewTimesASecond) {
    SettingsWindowFixture w(TwoHolds::completeOnboarding);
    w.window->present();
    w.settle();
    auto* page = w.find<OverviewPage>(QStringLiteral("overviewPage"));
    ASSERT_NE(page, nullptr);
    const OverviewFollowInterval interval(std::chrono::milliseconds(300));
    QElapsedTimer elapsed;
    elapsed.start();
    const std::size_t before = page->readings();
    int started = 0;
    for (; started < 40; ++started) {
        ASSERT_TRUE(w.f.startFromCommandLine(*w.model, "Burst " + std::to_string(started), 3600));
        w.settle();
    }
    // Waits for the reading the interval held back, not for time to pass; the list itself may
    // come with that reading.
    HoldRowList* list = nullptr;
    spinUntil([&] {
        list = w.find<HoldRowList>(QStringLiteral("holdRowList"));
        return list && list->rows().size() == 40u;
    }, 5000);
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->rows().size(), 40u);
    const auto made = madeRows(w);
    EXPECT_EQ(made, freshRows(w, made));
    const auto allowed = static_cast<std::size_t>(elapsed.elapsed() / 300 + 2);
    EXPECT_LE(page->readings() - before, allowed) << "read once per change, not once per interval";
}

// A closed window's page reads nothing while the model changes.
TEST(OverviewPage, AHiddenPageReadsNothing) {
    SettingsWindowFixture w(TwoHolds::completeOnboarding);
    w.window->present();
    w.settle();
    auto* page = w.find<OverviewPage>(QStringLiteral("overviewPage"));
    ASSERT_NE(page, nullptr);
    w.window->close();
    w.settle();
    const std::size_t before = page->readings();
    for (int index = 0; index < 20; ++index)
        ASSERT_TRUE(w.f.startFromCommandLine(*w.model, "Closed " + std::to_string(index), 3600));
    w.f.executor.advance(120);
    w.settle();
    EXPECT_EQ(page->readings(), before);
    EXPECT_TRUE(madeRows(w).empty());
}

// The page's countdowns wake the model's tick while the page is shown, at each of their units;
// closed, only the model's own refresh does.
TEST(OverviewPage, FollowsTheClockOnlyWhileShown) {
    SettingsWindowFixture w(TwoHolds::completeOnboarding);
    w.model->holds().start(2 * 3600, false);
    const Date expiry = *w.model->engine().holds()[0].expiry;
    w.window->present();
    w.settle();
    const auto detail = [&] {
        QWidget* reasons = w.find(QStringLiteral("overviewReasons"));
        const auto rows = reasons->findChildren<QLabel*>(QStringLiteral("settingsRowDetail"));
        return rows.size() == 1 ? rows[0]->text().toStdString() : std::string();
    };
    const auto expected = [&] {
        return "manual \u00B7 " + StatusPresentation::remaining(expiry, w.f.clock.now()) + " left";
    };
    EXPECT_EQ(detail(), "manual \u00B7 2h 0m left");

    // Shown: the minute at 1 s and the refreshes at 20, 40 and 60 s.
    std::size_t fired = w.f.executor.firedTimerCount();
    w.f.executor.advance(60.5);
    w.settle();
    EXPECT_EQ(detail(), "manual \u00B7 1h 59m left");
    EXPECT_EQ(w.f.executor.firedTimerCount() - fired, 4u);

    // Closed: ten minutes bring the 30 refreshes only.
    w.window->close();
    w.settle();
    fired = w.f.executor.firedTimerCount();
    w.f.executor.advance(600);
    w.settle();
    EXPECT_EQ(w.f.executor.firedTimerCount() - fired, 30u);

    // Shown again, the page reads the clock at once and follows it again.
    w.window->present();
    w.settle();
    EXPECT_EQ(detail(), expected());
    fired = w.f.executor.firedTimerCount();
    w.f.executor.advance(60);
    w.settle();
    EXPECT_EQ(detail(), expected());
    EXPECT_EQ(w.f.executor.firedTimerCount() - fired, 4u);
}

TEST(OverviewPage, ScreenshotWithATimedAndAnIndefiniteHold) {
    FontRegistry::shared().registerBundledFonts(builtBundle);
    SettingsWindowFixture w(TwoHolds::completeOnboarding, builtBundle);
    TwoHolds holds;
    holds.start(w);
    w.window->present();
    w.settle();
    ASSERT_NE(w.find(QStringLiteral("overviewReasons")), nullptr);
    EXPECT_NE(w.find(QStringLiteral("settingsBrandGlyph")), nullptr);
    EXPECT_EQ(w.find(QStringLiteral("settingsWelcome")), nullptr);
    std::filesystem::create_directories(screenshots);
    EXPECT_TRUE(saveScreenshot(w.window->grab().toImage(), screenshots, "settings-overview"));
}

// Many holds, scrolled part of the way: settings-overview-many-holds.png.
TEST(OverviewPage, ScreenshotWithManyHolds) {
    FontRegistry::shared().registerBundledFonts(builtBundle);
    SettingsWindowFixture w(TwoHolds::completeOnboarding, builtBundle);
    for (int index = 0; index < 150; ++index)
        ASSERT_TRUE(w.f.startFromCommandLine(
            *w.model, index % 7 == 3 ? "Nightly build of every package in the tree, step " + std::to_string(index) +
                                           " of the whole long list of steps it takes"
                                     : "Build " + std::to_string(index),
            index % 5 == 0 ? std::optional<double>() : std::optional<double>(600 + 90 * index)));
    w.window->present();
    w.settle();
    auto* area = w.find<QScrollArea>(QStringLiteral("settingsPageArea"));
    ASSERT_NE(area, nullptr);
    area->verticalScrollBar()->setValue(area->verticalScrollBar()->maximum() / 3);
    w.settle();
    const auto made = madeRows(w);
    ASSERT_FALSE(made.empty());
    EXPECT_EQ(made, freshRows(w, made));
    EXPECT_TRUE(saveScreenshot(w.window->grab().toImage(), screenshots, "settings-overview-many-holds"));
}

TEST(AboutPage, ShowsVersionUpdatesAndOpensLinks) {
    FontRegistry::shared().registerBundledFonts(builtBundle);
    SettingsWindowFixture w(TwoHolds::completeOnboarding, builtBundle);
    w.window->navigation().show(SettingsPage::about);
    w.window->present();
    w.settle();
    ASSERT_EQ(w.content().pageView()->objectName().toStdString(), "aboutPage");
    // This test program is no bundle of its own: no information keys.
    EXPECT_EQ(w.find<QLabel>(QStringLiteral("aboutVersion"))->text().toStdString(), "Development build");
    const auto* updates = w.find(QStringLiteral("aboutUpdates"));
    ASSERT_NE(updates, nullptr);
    const auto* detail = updates->findChild<QLabel*>(QStringLiteral("settingsRowDetail"));
    auto* check = w.button(QStringLiteral("aboutCheckForUpdates"));
    EXPECT_EQ(detail->text().toStdString(), w.f.updater->status);
    EXPECT_TRUE(check->isEnabled());
    // The row follows the updater: it cannot check while busy, and says why.
    w.f.updater->canCheck = false;
    w.f.updater->status = "Turn off closed-lid and finish permission changes before updating.";
    w.f.updater->onChange();
    w.settle();
    EXPECT_EQ(detail->text().toStdString(), w.f.updater->status);
    EXPECT_FALSE(check->isEnabled());
    w.f.updater->canCheck = true;
    w.f.updater->onChange();
    w.settle();
    ASSERT_TRUE(check->isEnabled());
    check->click();
    w.settle();
    EXPECT_NE(std::find(w.f.updater->calls.begin(), w.f.updater->calls.end(), "check"), w.f.updater->calls.end());

    const auto opens = w.window->findChildren<QAbstractButton*>(QStringLiteral("aboutOpenLink"));
    ASSERT_EQ(opens.size(), 5);
    EXPECT_EQ(opens[1]->accessibleName().toStdString(), "Open Source on GitHub");
    opens[1]->click();
    EXPECT_EQ(w.opener->opened, std::vector<std::string>{"https://github.com/tarnquill/oculant"});

    std::filesystem::create_directories(screenshots);
    EXPECT_TRUE(saveScreenshot(w.window->grab().toImage(), screenshots, "settings-about"));
    // The whole page, also what lies below the window's height.
    auto* page = w.find(QStringLiteral("settingsPageAreaContent"));
    EXPECT_TRUE(saveScreenshot(page->grab().toImage(), screenshots, "settings-about-page"));
}

TEST(SettingsContent, GetStartedWritesOnboardingAndCloses) {
    SettingsWindowFixture w;
    w.window->present();
    w.settle();
    auto* start = w.button(QStringLiteral("welcomeGetStarted"));
    ASSERT_NE(start, nullptr);
    start->click();
    w.settle();
    EXPECT_TRUE(SettingsFile(w.f.state.path()).load().settings.onboardingComplete);
    EXPECT_FALSE(w.window->isVisible());
    // Shown again, the window has no welcome card.
    w.window->present();
    w.settle();
    EXPECT_EQ(w.find(QStringLiteral("settingsWelcome")), nullptr);
}

TEST(SettingsContent, ResetOfUnreadableSettingsKeepsACopyAndShowsTheNote) {
    SettingsWindowFixture w([](ModelFixture& f) { writeFile(f.state.path() / "settings.json", "{\"broken"); });
    w.window->present();
    w.settle();
    ASSERT_NE(w.find(QStringLiteral("settingsRecovery")), nullptr);
    EXPECT_EQ(w.find(QStringLiteral("settingsWelcome")), nullptr);
    EXPECT_FALSE(w.find(QStringLiteral("settingsPageHolder"))->isVisible());

    // Cancel leaves everything as it was.
    w.button(QStringLiteral("recoveryReset"))->click();
    auto* alert = w.find<QMessageBox>(QStringLiteral("recoveryResetAlert"));
    ASSERT_NE(alert, nullptr);
    EXPECT_EQ(alert->text().toStdString(), SettingsContentState::resetAlertTitle);
    alert->findChild<QAbstractButton*>(QStringLiteral("recoveryResetCancel"))->click();
    w.settle();
    EXPECT_TRUE(w.model->settingsRecoveryIssue().has_value());
    EXPECT_FALSE(std::filesystem::exists(SettingsFile(w.f.state.path()).recoveryDirectory()));

    w.button(QStringLiteral("recoveryReset"))->click();
    alert = w.find<QMessageBox>(QStringLiteral("recoveryResetAlert"));
    ASSERT_NE(alert, nullptr);
    alert->findChild<QAbstractButton*>(QStringLiteral("recoveryResetConfirm"))->click();
    w.settle();

    const auto* note = w.find<QLabel>(QStringLiteral("settingsRecoveryNote"));
    ASSERT_NE(note, nullptr);
    const std::string prefix = SettingsContentState::resetNotePrefix;
    const std::string text = note->text().toStdString();
    ASSERT_TRUE(text.starts_with(prefix)) << text;
    const std::filesystem::path copy = text.substr(prefix.size());
    EXPECT_EQ(copy.parent_path(), SettingsFile(w.f.state.path()).recoveryDirectory());
    EXPECT_EQ(readFile(copy), "{\"broken");
    EXPECT_EQ(w.find(QStringLiteral("settingsRecovery")), nullptr);
    EXPECT_TRUE(w.find(QStringLiteral("settingsPageHolder"))->isVisible());
}

// The pages that talked of another system's assertions, its clock setting and its Command key
// say what is true on this desktop: every text shown on them, the page's detail included.
TEST(SettingsContent, PagesNameWhatThisDesktopHas) {
    SettingsWindowFixture w(onboarded);
    w.window->present();
    for (const SettingsPage page : {SettingsPage::inspector, SettingsPage::menuBar, SettingsPage::hotKeys}) {
        SCOPED_TRACE(std::string(rawValue(page)));
        w.window->navigation().show(page);
        w.settle();
        QStringList shown;
        for (const QLabel* label : w.window->findChildren<QLabel*>())
            if (label->isVisible())
                shown << label->text();
        for (const QComboBox* picker : w.window->findChildren<QComboBox*>())
            if (picker->isVisible())
                for (int index = 0; index < picker->count(); ++index)
                    shown << picker->itemText(index);
        ASSERT_GT(shown.size(), 5);
        for (const QString& text : shown)
            for (const char* foreign : {"macOS", "MACOS", "Mac setting", "Command", "beside the menu bar icon"})
                EXPECT_FALSE(text.contains(QLatin1String(foreign))) << text.toStdString();
    }
}

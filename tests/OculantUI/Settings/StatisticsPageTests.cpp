/*
 * Tests the settings window's Statistics page by building a real window over a model fixture,
 * driving its widgets by object name and reading back labels, rows and files on disk.
 * StatisticsWindow owns the window, opens it on the statistics page and can pass a calendar
 * through to its resources. savedHistory is a fixture hook that writes a history file before the
 * window starts, so the page opens over sixty completed reasons. After every click or clock step a
 * test calls settle so that queued work has finished before it checks anything. Export, clear,
 * recording and retention are then checked against the model and the files the model writes.
 */
#include "OculantCore/History/HistoryStore.h"
#include "OculantCore/History/SessionHistory.h"
#include "OculantModel/Features/HistoryFeature.h"
#include "OculantModel/Settings/StatisticsContent.h"
#include "OculantModel/SettingsFile.h"
#include "OculantUI/Settings/StatisticsPage.h"
#include "OculantUI/Settings/SettingsRow.h"
#include "OculantUI/Settings/SettingsTheme.h"
#include "OculantUI/Typography/FontRegistry.h"
#include "SettingsWindowFixture.h"
#include "support/FakeFilePicker.h"
#include "support/Screenshot.h"
#include "support/Dates.h"
#include "support/SessionRecords.h"

#include <QComboBox>
#include <QDialog>
#include <QList>
#include <QLabel>
#include <QMessageBox>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>

using namespace oculant;
using namespace oculant::test;

namespace {

// Sixty is more than the fifty rows the page lists before Show more, so the button appears; later
// tests compare record counts and totals with this constant.
constexpr int completedCount = 60;

// Onboarding done and a saved history of completed reasons, one every ten minutes.
void savedHistory(ModelFixture& f) {
    onboarded(f);
    std::vector<SessionRecord> records;
    // Each record ends 600 × (60 − index) seconds before the clock. Index 0 ends 36000 s back and
    // index 59 ends 600 s back, so "Build 60" is the latest. A start 125 + index seconds before
    // the end gives durations of 125 to 184 s.
    const double now = f.clock.now().secondsSince2001;
    for (int index = 0; index < completedCount; ++index) {
        const double end = now - 600.0 * (completedCount - index);
        records.push_back(completedSessionRecord(end - 125 - index, end, "Build " + std::to_string(index + 1)));
    }
    // The history is written to the fixture's state folder inside the hook, before the window
    // exists, so the window opens over it; the clear test loads it back with the same store
    // arguments.
    HistoryStore(f.state.path(), 2000, 2'097'152).save(SessionHistory::recovering(records, {}), f.clock.now(), 30, true);
}

// Keeps the window fixture and its fake picker together and adds readers for the page's rows and
// totals.
struct StatisticsWindow {
    SettingsWindowFixture w;
    // Members are initialised in declaration order, so w is built first and w.filePicker already
    // exists when this reference binds to it.
    FakeFilePicker& picker = *w.filePicker;

    // The calendar function is moved into the window's resources as given; the default, empty
    // function is passed on unchanged.
    explicit StatisticsWindow(const std::function<void(ModelFixture&)>& before = onboarded,
                              std::function<Calendar()> calendar = {})
        : w(before, builtBundle,
            [&calendar](SettingsWindow::Resources& resources) { resources.calendar = std::move(calendar); }) {
        // Loads the bundled fonts so that text and screenshots render with the bundle's faces.
        FontRegistry::shared().registerBundledFonts(builtBundle);
        w.window->navigation().show(SettingsPage::statistics);
        w.window->present();
        // Settling after present runs the queued work, so the page's rows exist before any test
        // reads them.
        w.settle();
    }
    // Counts every widget named historyReason in the window, so the running reason and the
    // completed ones count alike.
    int reasonRows() const { return static_cast<int>(w.window->findChildren<QWidget*>(QStringLiteral("historyReason")).size()); }
    QLabel* label(const QString& name) const { return w.find<QLabel>(name); }
    // The totals come back in the order the widgets are found; the tests read index 0 as a
    // duration and indexes 1 and 2 as counts.
    std::vector<std::string> totals() const {
        std::vector<std::string> texts;
        for (auto* value : w.window->findChildren<QLabel*>(QStringLiteral("historyTotal")))
            texts.push_back(value->text().toStdString());
        return texts;
    }
    // The click files a request with the fake picker, and the answer returns either a path or
    // nullopt, which stands for cancelling; settling lets the write and the page update finish.
    void exportTo(const std::optional<std::filesystem::path>& path) {
        w.button(QStringLiteral("historyExport"))->click();
        picker.answer(path);
        w.settle();
    }
};

} // namespace

TEST(StatisticsPage, RunningAndManyCompletedReasonsWithShowMore) {
    StatisticsWindow s(savedHistory);
    // Starting one from the command line adds a running reason on top of the sixty saved ones.
    ASSERT_TRUE(s.w.f.startFromCommandLine(*s.w.model, "Nightly backup"));
    s.w.settle();
    // The fifty rows are the running reason plus the 49 latest completed ones; the other eleven
    // wait behind Show more.
    EXPECT_EQ(s.reasonRows(), 50);
    ASSERT_NE(s.w.button(QStringLiteral("historyShowMore")), nullptr);
    const auto rows = s.w.window->findChildren<SettingsRow*>(QStringLiteral("historyReason"));
    // The running reason first, then the most recently ended.
    EXPECT_EQ(rows[0]->titleLabel()->text().toStdString(), "Nightly backup");
    EXPECT_TRUE(rows[0]->detailLabel()->text().endsWith(QStringLiteral("\nActive")));
    EXPECT_EQ(rows[1]->titleLabel()->text().toStdString(), "Build 60");
    // Index 1 counts all sixty completed reasons, not only the rows on screen, and index 2 reads 1
    // while one reason is running.
    EXPECT_EQ(s.totals()[1], "60");
    EXPECT_EQ(s.totals()[2], "1");

    std::filesystem::create_directories(screenshots);
    EXPECT_TRUE(saveScreenshot(s.w.window->grab().toImage(), screenshots, "settings-statistics"));
    EXPECT_TRUE(saveScreenshot(s.w.find(QStringLiteral("settingsPageAreaContent"))->grab().toImage(), screenshots,
                               "settings-statistics-page"));

    s.w.button(QStringLiteral("historyShowMore"))->click();
    s.w.settle();
    // After Show more, all 61 rows are listed, and the button is removed because nothing is left
    // to show.
    EXPECT_EQ(s.reasonRows(), completedCount + 1);
    EXPECT_EQ(s.w.button(QStringLiteral("historyShowMore")), nullptr);
}

// A reason's start reads in the calendar the window is given: the C locale's in the tool's
// numeric form, others in their own style.
TEST(StatisticsPage, StartTimesFollowTheGivenCalendar) {
    struct Case {
        const char* name;
        Calendar calendar;
        const char* start;
    };
    const Case cases[] = {
        {"C", Calendar("UTC"), "2026-05-09 05:13"},
        {"en_US", Calendar("UTC", "en_US"), "May 9, 2026, 5:13:20\u202FAM"},
        {"de_DE", Calendar("Europe/Berlin", "de_DE"), "09.05.2026, 07:13:20"},
    };
    const auto oneReason = [](ModelFixture& f) {
        onboarded(f);
        const double start = at("2026-05-09T05:13:20Z").secondsSince2001;
        HistoryStore(f.state.path(), 2000, 2'097'152)
            .save(SessionHistory::recovering({completedSessionRecord(start, start + 125, "Backup")}, {}), f.clock.now(),
                  30, true);
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case builds a fresh window, and the lambda holds its own copy of the case's
        // calendar.
        StatisticsWindow s(oneReason, [calendar = c.calendar] { return calendar; });
        const auto rows = s.w.window->findChildren<SettingsRow*>(QStringLiteral("historyReason"));
        ASSERT_EQ(rows.size(), 1);
        // Only the first line of the detail is compared, which holds the source and the formatted
        // start.
        EXPECT_EQ(rows[0]->detailLabel()->text().section(QLatin1Char('\n'), 0, 0).toStdString(),
                  std::string("Command line \u00b7 ") + c.start);
        if (std::string_view(c.name) == "C") {
            std::filesystem::create_directories(screenshots);
            EXPECT_TRUE(saveScreenshot(s.w.find(QStringLiteral("settingsPageAreaContent"))->grab().toImage(),
                                       screenshots, "settings-statistics-c-locale"));
        }
    }
}

// A running reason's duration and the hold time grow with the model's clock while the page is
// shown: the model ticks at each of their seconds; closed, only its own refresh wakes it.
TEST(StatisticsPage, RunningDurationsFollowTheClockWhileShown) {
    StatisticsWindow s;
    ASSERT_TRUE(s.w.f.startFromCommandLine(*s.w.model, "Nightly backup"));
    s.w.settle();
    const auto duration = [&] {
        const auto rows = s.w.window->findChildren<SettingsRow*>(QStringLiteral("historyReason"));
        const auto labels = rows.empty() ? QList<QLabel*>() : rows[0]->findChildren<QLabel*>();
        std::vector<std::string> texts;
        for (auto* label : labels)
            texts.push_back(label->text().toStdString());
        return texts;
    };
    const auto contains = [](const std::vector<std::string>& texts, const std::string& text) {
        return std::find(texts.begin(), texts.end(), text) != texts.end();
    };
    ASSERT_TRUE(contains(duration(), "0s"));
    EXPECT_EQ(s.totals()[0], "0s");

    std::size_t fired = s.w.f.executor.firedTimerCount();
    // A 5.5 s step crosses five whole seconds, so the model fires five one-second ticks and the
    // labels read "5s".
    s.w.f.executor.advance(5.5);
    s.w.settle();
    EXPECT_TRUE(contains(duration(), "5s"));
    EXPECT_EQ(s.totals()[0], "5s");
    EXPECT_EQ(s.w.f.executor.firedTimerCount() - fired, 5u);

    s.w.window->close();
    s.w.settle();
    fired = s.w.f.executor.firedTimerCount();
    s.w.f.executor.advance(60);
    // With the window closed, sixty seconds fire only three timers, where the shown page would
    // have fired sixty ticks.
    EXPECT_EQ(s.w.f.executor.firedTimerCount() - fired, 3u) << "the refreshes alone";
}

TEST(StatisticsPage, ExportIsPrivateAndAFailedWriteIsShown) {
    StatisticsWindow s(savedHistory);
    TempDir out;
    const auto path = out.path() / "oculant-history.json";
    s.exportTo(path);
    ASSERT_EQ(s.picker.requests.size(), 1u);
    EXPECT_EQ(s.picker.requests[0].mode, FilePickerRequest::Mode::save);
    EXPECT_EQ(s.picker.requests[0].proposedName.toStdString(), "oculant-history.json");
    struct stat info {};
    ASSERT_EQ(::stat(path.c_str(), &info), 0);
    // Masking the mode to its permission bits and expecting 0600 checks that only the owner can
    // read and write the exported file.
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    // The file must hold exactly the document the model's history exports.
    EXPECT_EQ(readFile(path), s.w.model->history().exportDocument());
    EXPECT_FALSE(s.label(QStringLiteral("historyExportIssue"))->isVisible());

    // Below a file no folder can be made, also for root.
    s.exportTo(path / "oculant-history.json");
    auto* issue = s.label(QStringLiteral("historyExportIssue"));
    ASSERT_TRUE(issue->isVisible());
    // The path lies below a regular file, so no folder can be created there; the page shows the
    // error behind a fixed prefix.
    EXPECT_TRUE(issue->text().startsWith(QStringLiteral("Couldn't export history: "))) << issue->text().toStdString();
    const QString failure = issue->text();
    // Cancelling keeps it; a later success removes it.
    s.exportTo(std::nullopt);
    EXPECT_TRUE(issue->isVisible());
    EXPECT_EQ(issue->text(), failure);
    // A later export that succeeds hides the issue label again.
    s.exportTo(path);
    EXPECT_FALSE(issue->isVisible());
}

TEST(StatisticsPage, ClearRemovesTheCompletedRecordsAfterConfirmation) {
    StatisticsWindow s(savedHistory);
    ASSERT_TRUE(s.w.f.startFromCommandLine(*s.w.model, "Nightly backup"));
    s.w.settle();
    // Opens the clear alert, checks how it is presented, then clicks the named button and settles.
    const auto answer = [&](const QString& button) {
        s.w.button(QStringLiteral("historyClear"))->click();
        // A sheet of the window in its own style, open without a nested event loop.
        auto* alert = s.w.find<QDialog>(QStringLiteral("historyClearAlert"));
        ASSERT_NE(alert, nullptr);
        ASSERT_TRUE(alert->isVisible());
        EXPECT_EQ(alert->windowModality(), Qt::WindowModal);
        // The alert's top-level window has the settings window as its parent, which makes it a
        // sheet of that window and not a free dialog.
        EXPECT_EQ(alert->window()->parentWidget(), s.w.window.get());
        EXPECT_EQ(alert->findChild<QLabel*>(QStringLiteral("historyClearAlertTitle"))->text().toStdString(),
                  StatisticsContent::clearAlertTitle);
        EXPECT_EQ(alert->findChild<QLabel*>(QStringLiteral("historyClearAlertMessage"))->text().toStdString(),
                  StatisticsContent::clearAlertMessage);
        EXPECT_EQ(alert->font().family(), SettingsTheme::sans(13).family());
        alert->findChild<QAbstractButton*>(button)->click();
        s.w.settle();
    };
    answer(QStringLiteral("historyClearCancel"));
    // Cancel leaves all sixty completed records in the model.
    EXPECT_EQ(s.w.model->history().sessions().records().size(), static_cast<std::size_t>(completedCount));

    answer(QStringLiteral("historyClearConfirm"));
    EXPECT_TRUE(s.w.model->history().sessions().records().empty());
    EXPECT_EQ(s.totals()[1], "0");
    // Clearing removes only completed records, so the running reason's row stays.
    EXPECT_EQ(s.reasonRows(), 1); // the running reason stays
    // Reading the store again from disk checks that the clearing was also saved, not only shown.
    const auto saved = HistoryStore(s.w.f.state.path(), 2000, 2'097'152).load(s.w.f.clock.now(), 30);
    EXPECT_TRUE(std::none_of(saved.records().begin(), saved.records().end(),
                             [](const SessionRecord& record) { return record.label.starts_with("Build "); }));
}

TEST(StatisticsPage, SwitchAndRetentionWriteTheSettingsAndAnEmptyHistoryReads0) {
    StatisticsWindow s;
    // With no history, the duration total reads "0s" and both counts read "0".
    EXPECT_EQ(s.totals(), (std::vector<std::string>{"0s", "0", "0"}));
    EXPECT_EQ(s.label(QStringLiteral("historyNoReasons"))->text().toStdString(), StatisticsContent::noReasons);
    EXPECT_EQ(s.w.button(QStringLiteral("historyShowMore")), nullptr);

    s.w.button(QStringLiteral("historyRecording"))->click();
    auto* retention = s.w.find<QComboBox>(QStringLiteral("historyRetention"));
    retention->setCurrentIndex(2);
    // Qt's setCurrentIndex does not emit activated, which fires only on a user's choice, so the
    // test emits it by hand to make the page store the choice.
    emit retention->activated(2);
    s.w.settle();
    // The settings file is read back from the state folder, so what is checked is the stored value
    // and not the model's copy.
    const auto stored = SettingsFile(s.w.f.state.path()).load().settings;
    EXPECT_FALSE(stored.historyEnabled);
    // Index 2 of the retention choices stores 90 days.
    EXPECT_EQ(stored.historyRetentionDays, 90);
}

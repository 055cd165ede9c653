/*
 * Tests the Settings window's inspector page against a model whose power assertions are held for
 * real in a simulated table, next to a second process started through the bundled command-line
 * tool. InspectorWindow builds the model over NativeAssertions rooted at the simulation folder,
 * begins it, and opens a SettingsWindow on it. settle pumps the executor and Qt events in turn, so
 * queued model work reaches the widgets. The tests check the order of rows and which ones are
 * marked as ours, that a reason is styled like the assertions, that an open page keeps its
 * snapshot until it is presented again, and what the page shows when it is empty.
 */
#include "OculantCore/Power/NativeAssertions.h"
#include "OculantCore/Power/SystemPowerAssertionSource.h"
#include "OculantModel/AppServices.h"
#include "OculantModel/Features/LifecycleFeature.h"
#include "OculantModel/Settings/InspectorContent.h"
#include "OculantPlatform/PowerManagement/SystemInhibitors.h"
#include "OculantUI/Design/DesignPalette.h"
#include "OculantUI/Settings/InspectorPage.h"
#include "OculantUI/Settings/SettingsRow.h"
#include "OculantUI/Typography/FontRegistry.h"
#include "SettingsWindowFixture.h"
#include "support/Screenshot.h"
#include "support/Subprocess.h"

#include <QLabel>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace oculant;
using namespace oculant::test;

namespace {

// The window over a model that holds real assertions in the simulated Mac's table, as this
// process.
struct InspectorWindow {
    ModelFixture f;
    FakeAccessibilitySettings accessibility;
    std::shared_ptr<AppModel> model;
    std::unique_ptr<SettingsWindow> window;

    // The settings are onboarded and the bundled fonts registered before the model and window
    // exist. The window is created only after begin(), so the first page it builds already sees
    // the started model.
    InspectorWindow() {
        onboarded(f);
        FontRegistry::shared().registerBundledFonts(builtBundle);
        auto services = f.services(
            std::make_shared<NativeAssertions>(f.sim.path(), std::make_shared<SystemInhibitors>(BusAddresses{})));
        // This process's pid is the one the tests expect on the rows marked "inspectorOurs"; rows
        // carrying any other pid are left unmarked.
        services.processID = static_cast<int>(::getpid());
        model = AppModel::create(std::move(services));
        model->begin();
        window = std::make_unique<SettingsWindow>(model, SettingsWindow::MainMenu{}, accessibility,
                                                  SettingsWindow::Resources{.bundle = builtBundle,
                                                                            .simulatedRoot = f.sim.path()});
    }
    // The window goes first so no page outlives the model it watches; the lifecycle then shuts
    // down, and pending events are flushed before the fixture's members are destroyed.
    ~InspectorWindow() {
        window.reset();
        model->lifecycle().shutdown();
        QApplication::processEvents();
    }
    void settle() {
        // Executor work can post Qt events and Qt events can queue executor work, so one pass of
        // each may leave something undelivered; three rounds give chained updates time to reach
        // the widgets.
        for (int round = 0; round < 3; ++round) {
            f.executor.runPending();
            QApplication::processEvents();
        }
    }
    // findChildren searches recursively, so this returns every descendant of the window with that
    // objectName and type T, which is QWidget unless another type is given.
    template <typename T = QWidget> QList<T*> all(const QString& name) const { return window->findChildren<T*>(name); }
};

// With a simulated Mac, its root is the runtime folder that holds the table.
bool tableHas(const std::filesystem::path& root, pid_t pid) {
    // A new source is built on each call, so every check reads the table as it stands at that
    // moment rather than a cached copy.
    const auto byProcess = SystemPowerAssertionSource(root, BusAddresses{}).assertionsByProcess();
    return byProcess.contains(static_cast<std::int32_t>(pid));
}

} // namespace

TEST(InspectorPage, ShowsOurAssertionsFirstThenARunsAndKeepsItsSnapshot) {
    InspectorWindow w;
    // Our own hold, with the reason "Nightly backup", must be in the table before the second
    // process starts, so the page has one assertion of each kind to order.
    ASSERT_TRUE(w.f.startFromCommandLine(*w.model, "Nightly backup"));
    w.settle();
    ASSERT_TRUE(tableHas(w.f.sim.path(), ::getpid()));

    // `oculant run` holds its own assertion while its command runs, until the gate file appears.
    TempDir gate;
    // The shell script loops until the file given as $1 exists; "sh" fills $0. The tool gets its
    // own state folder but the same simulation root, so its assertion lands in the table this test
    // reads.
    Subprocess run(std::filesystem::path(OCULANT_TEST_BUNDLE_MACOS) / "oculant",
                   {"run", "--label", "Render", "--", "sh", "-c", "while [ ! -e \"$1\" ]; do sleep 0.05; done", "sh",
                    (gate.path() / "release").string()},
                   environmentWith({{"OCULANT_STATE_DIR", (gate.path() / "state").string()},
                                    {"OCULANT_SIM_ROOT", w.f.sim.path().string()}}));
    // Waits up to 30 for the run's pid to show up in the table; on failure the tool's standard
    // error is printed.
    ASSERT_TRUE(waitFor([&] { return tableHas(w.f.sim.path(), run.pid()); }, 30)) << run.standardError();

    w.window->navigation().show(SettingsPage::inspector);
    w.window->present();
    w.settle();
    ASSERT_EQ(w.window->content()->pageView()->objectName().toStdString(), "inspectorPage");
    const auto reasons = w.all<SettingsRow>(QStringLiteral("inspectorReason"));
    // Only one reason row appears, even with two holders in the table: the run's assertion adds an
    // assertion row but no reason.
    ASSERT_EQ(reasons.size(), 1);
    EXPECT_EQ(reasons[0]->titleLabel()->text().toStdString(), "Nightly backup");

    const auto rows = w.all(QStringLiteral("inspectorAssertion"));
    ASSERT_GE(rows.size(), 2);
    // A row's detail begins "PID <n> · ", so a prefix match tells whose assertion a row shows.
    const std::string ownPID = "PID " + std::to_string(::getpid()) + " \u00b7 ";
    const std::string runPID = "PID " + std::to_string(run.pid()) + " \u00b7 ";
    const auto detail = [](QWidget* row) {
        return row->findChild<QLabel*>(QStringLiteral("settingsRowDetail"))->text().toStdString();
    };
    EXPECT_TRUE(detail(rows[0]).starts_with(ownPID)) << detail(rows[0]);
    EXPECT_NE(rows[0]->findChild<QLabel*>(QStringLiteral("inspectorOurs")), nullptr);
    // The run's row may sit anywhere after ours; only the first position is fixed.
    const auto runRow = std::find_if(rows.begin(), rows.end(), [&](QWidget* row) { return detail(row).starts_with(runPID); });
    ASSERT_NE(runRow, rows.end());
    EXPECT_EQ((*runRow)->findChild<QLabel*>(QStringLiteral("inspectorOurs")), nullptr);
    // Exactly one row lacks the ours marker. With the run's row already checked as unmarked, every
    // other row must belong to this process.
    EXPECT_EQ(w.all(QStringLiteral("inspectorOurs")).size(), rows.size() - 1);

    // A reason reads like the assertions beside it: its label in the same ink as theirs, not
    // in the secondary ink of remarks and disabled text.
    const auto ink = [](const QLabel* label) { return label->palette().color(QPalette::WindowText); };
    // The rows were found as plain widgets; the cast reaches the title label of the first
    // assertion row.
    const QLabel* assertionTitle = static_cast<SettingsRow*>(rows[0])->titleLabel();
    EXPECT_EQ(ink(reasons[0]->titleLabel()), ink(assertionTitle));
    EXPECT_EQ(reasons[0]->titleLabel()->font(), assertionTitle->font());
    // ink2 is the secondary ink, which the reason title must not use.
    EXPECT_NE(ink(reasons[0]->titleLabel()), DesignPalette::ink2().resolve());

    std::filesystem::create_directories(screenshots);
    EXPECT_TRUE(saveScreenshot(w.window->grab().toImage(), screenshots, "settings-why-awake"));

    // A new hold changes nothing on the open page; the next presentation shows it.
    ASSERT_TRUE(w.f.startFromCommandLine(*w.model, "Second"));
    w.settle();
    EXPECT_EQ(w.all(QStringLiteral("inspectorReason")).size(), 1);
    w.window->present();
    w.settle();
    EXPECT_EQ(w.all(QStringLiteral("inspectorReason")).size(), 2);

    // Creating the gate file ends the shell loop, so the tool's command exits and the tool itself
    // must exit with status 0.
    writeFile(gate.path() / "release", "");
    const auto exit = run.wait(30);
    ASSERT_TRUE(exit.has_value());
    EXPECT_TRUE(WIFEXITED(*exit) && WEXITSTATUS(*exit) == 0) << run.standardError();
}

// With no hold and no assertions, the page shows no reason rows and no assertion rows, and exactly
// one label whose text is InspectorContent::noAssertions.
TEST(InspectorPage, WithoutHoldsOrAssertions) {
    InspectorWindow w;
    w.window->navigation().show(SettingsPage::inspector);
    w.window->present();
    w.settle();
    EXPECT_TRUE(w.all(QStringLiteral("inspectorReasons")).isEmpty());
    EXPECT_TRUE(w.all(QStringLiteral("inspectorAssertion")).isEmpty());
    const auto none = w.all<QLabel>(QStringLiteral("inspectorNoAssertions"));
    ASSERT_EQ(none.size(), 1);
    EXPECT_EQ(none[0]->text().toStdString(), InspectorContent::noAssertions);
}

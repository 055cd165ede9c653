/*
 * Drives the Automation settings page in a real settings window and checks each control against
 * the saved settings and the model. The URL links switch is checked against both the settings file
 * and a URL opened afterwards. The command-line row installs, removes or refuses a link in a
 * temporary home and reports each outcome in the model's message. The paused row appears and
 * disappears with the engine's state, and the page's column is checked for where the hook panels
 * sit. Each test builds its own window, and Qt work only counts after `settle()`.
 */
#include "OculantModel/Features/AutomationFeature.h"
#include "OculantModel/Features/HoldsFeature.h"
#include "OculantModel/Settings/AutomationContent.h"
#include "OculantModel/SettingsFile.h"
#include "OculantUI/Settings/AutomationPage.h"
#include "OculantUI/Typography/FontRegistry.h"
#include "SettingsWindowFixture.h"
#include "OculantUI/Settings/SettingsRow.h"
#include "support/AppPalette.h"
#include "support/Screenshot.h"

#include <QLabel>
#include <QVBoxLayout>
#include <gtest/gtest.h>
#include <sys/stat.h>

using namespace oculant;
using namespace oculant::test;

namespace {

// The window on the Automation page, with HOME in a fresh folder and an application bundle there
// whose command-line tool the page links.
struct AutomationWindow {
    // Declared before `w` so it exists when the fixture's callbacks run during `w`'s construction:
    // they read `home` and `tool` through `this`, and a different member order would hand them
    // unconstructed objects.
    TempDir home;
    std::filesystem::path tool = home.path() / "Oculant.app/Contents/MacOS/oculant";
    SettingsWindowFixture w;

    explicit AutomationWindow(const std::filesystem::path& bundle = {})
        : w(
              [this](ModelFixture& f) {
                  onboarded(f);
                  f.user.home = home.path().string();
              },
              bundle,
              [this](SettingsWindow::Resources& resources) {
                  // The tool must exist and be executable before `forApplication` runs, so the
                  // installer finds something real to link to.
                  writeFile(tool, "#!/bin/sh\nexit 0\n");
                  ::chmod(tool.c_str(), 0755);
                  resources.cliInstallation = CommandLineInstallation::forApplication(home.path() / "Oculant.app",
                                                                                      UserEnvironment{.home = home.path().string()});
              }) {
        // Opening the page, presenting the window and settling before any test runs means every
        // control it looks up already exists.
        w.window->navigation().show(SettingsPage::automation);
        w.window->present();
        w.settle();
    }
    // An absent message reads as an empty string, so comparisons never need to unwrap an optional.
    std::string message() const { return w.model->message().value_or(""); }
    std::string cliTitle() const { return w.button(QStringLiteral("automationCommandLine"))->text().toStdString(); }
    // The command-line row's detail line.
    std::string cliDetail() const {
        auto* row = w.find<SettingsRow>(QStringLiteral("automationCommandLineRow"));
        // A missing row or label gives "(no row)", so the expectation fails with readable text
        // instead of dereferencing null.
        return row && row->detailLabel() ? row->detailLabel()->text().toStdString() : "(no row)";
    }
};

} // namespace

TEST(AutomationPage, LinksSwitchStoresTheSettingAndTheNextLinkIsRefused) {
    AutomationWindow a;
    auto* links = a.w.button(QStringLiteral("automationLinks"));
    ASSERT_NE(links, nullptr);
    // Links are on by default, so the first click turns them off and the second turns them back
    // on.
    EXPECT_TRUE(links->isChecked());
    EXPECT_EQ(links->accessibleName().toStdString(), AutomationContent::linksTitle);
    EXPECT_EQ(links->accessibleDescription().toStdString(), AutomationContent::linksDetail);

    links->click();
    a.w.settle();
    EXPECT_FALSE(SettingsFile(a.w.f.state.path()).load().settings.urlAutomation);
    // Even a refused URL must call its completion; `answered` shows that the caller is never left
    // waiting.
    bool answered = false;
    a.w.model->automation().openURL("oculant://awake", [&] { answered = true; });
    a.w.settle();
    EXPECT_TRUE(answered);
    // A refused link starts nothing: the engine holds nothing, and the message gives the reason.
    EXPECT_TRUE(a.w.model->engine().holds().empty());
    EXPECT_EQ(a.message(), "URL automation is turned off in Settings.");

    links->click();
    a.w.settle();
    EXPECT_TRUE(SettingsFile(a.w.f.state.path()).load().settings.urlAutomation);
    // With links back on, the same URL without a completion starts exactly one hold.
    a.w.model->automation().openURL("oculant://awake");
    a.w.settle();
    EXPECT_EQ(a.w.model->engine().holds().size(), 1u);
}

TEST(AutomationPage, InstallsAndRemovesTheCommandLineLink) {
    AutomationWindow a;
    // The install target under the temporary home, so the test never touches the real
    // `~/.local/bin`.
    const auto link = a.home.path() / ".local/bin/oculant";
    EXPECT_EQ(a.cliTitle(), "Install command line tool");
    EXPECT_EQ(a.cliDetail(), "Install into ~/.local/bin. Add that directory to your PATH if needed.");

    a.w.button(QStringLiteral("automationCommandLine"))->click();
    a.w.settle();
    ASSERT_TRUE(std::filesystem::is_symlink(link));
    // The link points at the bundle's tool written by the fixture, not at a copy.
    EXPECT_EQ(std::filesystem::read_symlink(link), a.tool);
    EXPECT_EQ(a.message(), "Installed the command line tool at " + link.string() + ".");
    EXPECT_EQ(a.cliTitle(), "Remove command line tool");
    // The row no longer offers what is done.
    EXPECT_EQ(a.cliDetail(), "Installed in ~/.local/bin. Add that directory to your PATH if needed.");
    // Each palette is applied for one loop pass only; settling after applying it lets the row
    // repaint before it is grabbed.
    for (const bool dark : {false, true}) {
        const ScopedAppPalette palette(dark ? darkAppPalette() : lightAppPalette());
        a.w.settle();
        std::filesystem::create_directories(screenshotFolder());
        EXPECT_TRUE(saveScreenshot(a.w.find<QWidget>(QStringLiteral("automationControl"))->grab().toImage(),
                                   screenshotFolder(),
                                   std::string("settings-automation-cli-installed-") + (dark ? "dark" : "light")));
    }

    a.w.button(QStringLiteral("automationCommandLine"))->click();
    a.w.settle();
    // `symlink_status` inspects the link itself, so this passes only when the link is gone, not
    // merely when its target is missing.
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(link)));
    EXPECT_EQ(a.message(), "Removed the command line tool from " + link.string() + ".");
    EXPECT_EQ(a.cliTitle(), "Install command line tool");
    EXPECT_EQ(a.cliDetail(), "Install into ~/.local/bin. Add that directory to your PATH if needed.");
}

TEST(AutomationPage, AForeignFileAtTheLinkIsLeftAloneAndReported) {
    AutomationWindow a;
    const auto link = a.home.path() / ".local/bin/oculant";
    // A regular file already sits where the link would go.
    writeFile(link, "someone else's");
    a.w.button(QStringLiteral("automationCommandLine"))->click();
    a.w.settle();
    // Its content is unchanged, and the row still offers install because nothing was installed.
    EXPECT_EQ(readFile(link), "someone else's");
    EXPECT_EQ(a.message(), "A different command already exists at " + link.string() + ". It was left unchanged.");
    EXPECT_EQ(a.cliTitle(), "Install command line tool");
}

TEST(AutomationPage, PausedRowFollowsTheEngineAndResumes) {
    // Bundled fonts are registered before the window exists, so the screenshot uses them.
    FontRegistry::shared().registerBundledFonts(builtBundle);
    AutomationWindow a(builtBundle);
    EXPECT_EQ(a.w.find(QStringLiteral("automationPaused")), nullptr);
    // A hold started from the command line and then stopped by `stopAll` leaves the engine's
    // automation paused, and the page must follow that state.
    ASSERT_TRUE(a.w.f.startFromCommandLine(*a.w.model, "Nightly backup"));
    a.w.model->holds().stopAll();
    a.w.settle();
    ASSERT_TRUE(a.w.model->engine().automationPaused());
    ASSERT_NE(a.w.find(QStringLiteral("automationPaused")), nullptr);

    // The hook panels' place lies between the CONTROL group and the examples.
    auto* page = a.w.find<AutomationPage>(QStringLiteral("automationPage"));
    ASSERT_NE(page, nullptr);
    auto* panels = a.w.find(QStringLiteral("automationHookPanels"));
    ASSERT_NE(panels, nullptr);
    // The widget found by name is the one whose layout the page hands out as `hookPanels()`.
    EXPECT_EQ(panels->layout(), page->hookPanels());
    auto* column = page->layout();
    // Together with the next check this pins the panels to exactly one slot: directly after the
    // control group and directly before the examples block.
    EXPECT_EQ(column->indexOf(panels), column->indexOf(a.w.find(QStringLiteral("automationControl"))) + 1);
    EXPECT_EQ(column->indexOf(panels), column->indexOf(a.w.find(QStringLiteral("automationExamplesBlock"))) - 1);
    auto* examples = a.w.find<QLabel>(QStringLiteral("automationExamples"));
    EXPECT_TRUE(examples->textInteractionFlags().testFlag(Qt::TextSelectableByMouse));
    // Six lines of examples that the user can select with the mouse to copy.
    EXPECT_EQ(examples->text().split(QLatin1Char('\n')).size(), 6);

    std::filesystem::create_directories(screenshots);
    EXPECT_TRUE(saveScreenshot(a.w.find(QStringLiteral("settingsPageAreaContent"))->grab().toImage(), screenshots,
                               "settings-automation-paused"));

    // Resume goes through the model: the engine is no longer paused, and the row disappears.
    a.w.button(QStringLiteral("automationResume"))->click();
    a.w.settle();
    EXPECT_FALSE(a.w.model->engine().automationPaused());
    EXPECT_EQ(a.w.find(QStringLiteral("automationPaused")), nullptr);
}

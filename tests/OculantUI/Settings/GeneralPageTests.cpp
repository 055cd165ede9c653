/*
 * Tests the General settings page through the settings window fixture. Each test opens the page
 * and finds its controls by object name. It acts on them, lets queued work run with settle, and
 * then checks the controls, the settings file read back through storedSettings, the model's
 * message or the fixture's fakes. Launch at login is checked against an autostart entry under a
 * temporary config home, and a broken settings file shows a refused save undoing a click. The
 * updater fake records its calls as strings, and the screenshot test checks that the preferences
 * file group leads the page.
 */
#include "OculantServices/Shell/LoginItem.h"
#include "OculantUI/Settings/GeneralPage.h"
#include "OculantUI/Typography/FontRegistry.h"
#include "SettingsPageTesting.h"
#include "support/TempDir.h"

#include <QPushButton>
#include <gtest/gtest.h>

using namespace oculant;
using namespace oculant::test;

namespace {

// Walks up from the control through its parents to the first SettingsRow and returns that row's
// detail text; it returns an empty string when no ancestor is a row or the row has no detail
// label.
QString detailOf(QWidget* control) {
    for (QWidget* at = control; at; at = at->parentWidget())
        if (auto* row = qobject_cast<SettingsRow*>(at))
            return row->detailLabel() ? row->detailLabel()->text() : QString();
    return {};
}

} // namespace

TEST(GeneralPage, LaunchAtLoginWritesAndRemovesTheAutostartEntry) {
    TempDir config;
    const auto program = config.path() / "OculantApp";
    writeFile(program, "program");
    // The login item service gets the temporary directory as its config home, so the autostart
    // entry the button writes lands under that directory and goes away with it.
    auto loginItem = std::make_shared<LoginItem>(
        SystemLoginItemService::current(UserEnvironment{.configHome = config.path().string()}, program));
    // The lambda puts this login item into the window's resources, so the page's button drives
    // this instance and not the real one.
    SettingsWindowFixture w(onboarded, {}, [&](SettingsWindow::Resources& given) { given.loginItem = loginItem; });
    openPage(w, SettingsPage::general);
    const auto entry = config.path() / "autostart" / "com.tarnquill.oculant.desktop";
    auto* button = w.find<QPushButton>(QStringLiteral("generalLaunchAtLogin"));
    ASSERT_NE(button, nullptr);
    EXPECT_EQ(button->text().toStdString(), "Turn on");
    EXPECT_EQ(detailOf(button).toStdString(), "Off.");

    button->click();
    w.settle();
    EXPECT_TRUE(std::filesystem::is_regular_file(entry));
    EXPECT_EQ(button->text().toStdString(), "Turn off");
    EXPECT_EQ(detailOf(button).toStdString(), "Enabled.");

    button->click();
    w.settle();
    EXPECT_FALSE(std::filesystem::exists(entry));
    EXPECT_EQ(button->text().toStdString(), "Turn on");
    // No model message after turning off shows that removing the entry raised no error.
    EXPECT_EQ(w.model->message(), std::nullopt);
}

TEST(GeneralPage, SwitchesAndPickersWriteTheSettingsFile) {
    SettingsWindowFixture w([](ModelFixture& f) {
        AppSettings settings;
        settings.onboardingComplete = true;
        settings.dockMode = "sometimes"; // not one of the picker's values
        settings.resumeOnUserReturn = true;
        f.saveSettings(settings);
    });
    openPage(w, SettingsPage::general);
    auto* resume = w.find<QCheckBox>(QStringLiteral("generalResumeOnReturn"));
    auto* dock = w.find<QComboBox>(QStringLiteral("generalDockMode"));
    ASSERT_TRUE(resume && dock);
    // Resume on return starts disabled but still checked; clicking stop on user switch below
    // enables it, and its stored check is kept.
    EXPECT_FALSE(resume->isEnabled());
    EXPECT_TRUE(resume->isChecked());
    // The unknown dock mode matches no picker entry, so the picker shows no selection at all,
    // index -1.
    EXPECT_EQ(dock->currentIndex(), -1);

    w.find<QCheckBox>(QStringLiteral("generalStopOnUserSwitch"))->click();
    w.settle();
    EXPECT_TRUE(storedSettings(w).stopOnUserSwitch);
    EXPECT_TRUE(resume->isEnabled());
    EXPECT_TRUE(resume->isChecked());
    // Showing the page again never rewrote the unknown Dock mode.
    EXPECT_EQ(storedSettings(w).dockMode, "sometimes");

    // The checks that follow show that index 2 of the dock picker stores "always" and index 1 of
    // the menu bar clicks picker sets swapClicks.
    choose(dock, 2);
    choose(w.find<QComboBox>(QStringLiteral("generalMenuBarClicks")), 1);
    w.settle();
    EXPECT_EQ(storedSettings(w).dockMode, "always");
    EXPECT_TRUE(storedSettings(w).swapClicks);
    EXPECT_EQ(w.find<QLabel>(QStringLiteral("generalShortcut"))->text().toStdString(), "Meta+Ctrl+Alt+D");
}

TEST(GeneralPage, ARefusedSaveSpringsBack) {
    // An unreadable settings file: every save is refused until the reset.
    SettingsWindowFixture w([](ModelFixture& f) { writeFile(f.state.path() / "settings.json", "{\"broken"); });
    openPage(w, SettingsPage::general);
    auto* start = w.find<QCheckBox>(QStringLiteral("generalStartAtLaunch"));
    ASSERT_NE(start, nullptr);
    start->click();
    // The box is checked at once, before settle; once queued work runs, the refused save unchecks
    // it again and leaves an error message on the model.
    EXPECT_TRUE(start->isChecked());
    w.settle();
    EXPECT_FALSE(start->isChecked());
    ASSERT_TRUE(w.model->message());
    // rfind from position 0 returns 0 only when the message starts with the prefix.
    EXPECT_EQ(w.model->message()->rfind("Couldn't save settings: ", 0), 0u);
}

TEST(GeneralPage, Updates) {
    SettingsWindowFixture w(onboarded);
    openPage(w, SettingsPage::general);
    auto* automatic = w.find<QCheckBox>(QStringLiteral("generalCheckAutomatically"));
    ASSERT_NE(automatic, nullptr);
    automatic->click();
    w.settle();
    // The updater fake records each call as a string, so the click on the automatic checks box
    // leaves "automaticChecks:true" last.
    ASSERT_FALSE(w.f.updater->calls.empty());
    EXPECT_EQ(w.f.updater->calls.back(), "automaticChecks:true");
    EXPECT_TRUE(automatic->isChecked());
    w.find<QPushButton>(QStringLiteral("generalCheckForUpdates"))->click();
    EXPECT_EQ(w.f.updater->calls.back(), "check");

    // Without an update driver the group has one row and nothing to start.
    w.f.updater->available = false;
    w.f.updater->canCheck = false;
    // Switching to another page and back makes the General page show again, now built against the
    // changed updater flags.
    w.window->navigation().show(SettingsPage::overview);
    w.settle();
    w.window->navigation().show(SettingsPage::general);
    w.settle();
    EXPECT_EQ(w.find<QCheckBox>(QStringLiteral("generalCheckAutomatically")), nullptr);
    EXPECT_EQ(w.find<SettingsGroup>(QStringLiteral("generalUpdates"))->rowCount(), 1);
    EXPECT_FALSE(w.find<QPushButton>(QStringLiteral("generalCheckForUpdates"))->isEnabled());
}

TEST(GeneralPage, Screenshot) {
    // The bundled fonts are registered before the window is built, so the screenshot is drawn with
    // them.
    FontRegistry::shared().registerBundledFonts(builtSettingsBundle);
    SettingsWindowFixture w(
        [](ModelFixture& f) {
            AppSettings settings;
            settings.onboardingComplete = true;
            settings.stopOnUserSwitch = true;
            settings.startAfterWake = true;
            f.saveSettings(settings);
        },
        builtSettingsBundle);
    openPage(w, SettingsPage::general);
    auto* page = w.find(QStringLiteral("generalPage"));
    ASSERT_NE(page, nullptr);
    // The preferences file group's place leads the page.
    auto* place = w.find(QStringLiteral("preferencesFileSlot"));
    EXPECT_EQ(page->layout()->itemAt(0)->widget(), place);
    // It holds the preferences file group, whose panels are the window's.
    ASSERT_NE(place, nullptr);
    EXPECT_TRUE(place->isVisible());
    auto* exportButton = place->findChild<QPushButton*>(QStringLiteral("settingsExport"));
    ASSERT_NE(exportButton, nullptr);
    ASSERT_NE(place->findChild<QPushButton*>(QStringLiteral("settingsImport")), nullptr);
    EXPECT_TRUE(screenshotWindow(w, "general-page", 1250));
    // Export opens exactly one save request on the file picker fake.
    exportButton->click();
    ASSERT_EQ(w.filePicker->requests.size(), 1u);
    EXPECT_EQ(w.filePicker->requests[0].mode, FilePickerRequest::Mode::save);
    // Answers the pending save request with no path, as a dismissed picker would.
    w.filePicker->answer(std::nullopt);
}

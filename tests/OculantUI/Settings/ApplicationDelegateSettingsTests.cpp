#include "OculantModel/Features/SettingsFeature.h"
#include "OculantModel/Settings/SettingsPage.h"
#include "OculantServices/Shell/LoginItem.h"
#include "OculantUI/ApplicationDelegate.h"
#include "OculantUI/Settings/SettingsWindow.h"
#include "support/ScopedEnvironment.h"
#include "support/Subprocess.h"
#include "support/TempDir.h"

#include <QApplication>
#include <QPushButton>
#include <gtest/gtest.h>
#include <sys/wait.h>

using namespace oculant;
using namespace oculant::test;

namespace {

// Fresh state and simulated-Mac folders for an application delegate made in this process, with
// its real services.
struct DelegateFolders {
    TempDir state;
    TempDir sim;
    ScopedEnvironment environment;

    DelegateFolders() {
        environment.set("OCULANT_STATE_DIR", state.path().string());
        environment.set("OCULANT_LOG", "off");
        environment.unset("OCULANT_APP_PATH");
    }

    // What the application's entry would read: these folders, no buses.
    ApplicationEnvironment applicationEnvironment() const { return {state.path(), sim.path(), BusAddresses{}}; }
};

// The settings window a delegate opens at start, once the event loop has turned (what is drawn
// comes after the first turn).
SettingsWindow* openedAtStart(const ApplicationDelegate& delegate) {
    waitFor(
        [&] {
            QApplication::processEvents();
            return delegate.settingsWindow() && delegate.settingsWindow()->isVisible();
        },
        30);
    return delegate.settingsWindow();
}

} // namespace

// The settings window at start, after the socket is served, and again when a second launch asks
// for it.
TEST(ApplicationDelegate, PresentsTheSettingsWindowAtStartAndWhenASecondLaunchAsks) {
    DelegateFolders folders;
    ApplicationDelegate delegate(folders.applicationEnvironment());
    ASSERT_EQ(delegate.start({QStringLiteral("OculantApp"), QStringLiteral("--settings")}), std::nullopt);
    EXPECT_EQ(delegate.settingsWindow(), nullptr); // nothing is drawn before the loop turns
    SettingsWindow* window = openedAtStart(delegate);
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(window->navigation().presentationEpoch(), 1);

    // Closed, then asked for by a second launch, which hands over and exits.
    window->close();
    ASSERT_FALSE(window->isVisible());
    Subprocess second(std::filesystem::path(OCULANT_TEST_BUNDLE_MACOS) / "OculantApp", {"--settings"},
                      environmentWith({{"OCULANT_SIM_ROOT", folders.sim.path().string()}}));
    EXPECT_TRUE(waitFor(
        [&] {
            QApplication::processEvents();
            return window->navigation().presentationEpoch() == 2;
        },
        30))
        << second.standardError();
    EXPECT_TRUE(window->isVisible());
    const auto exit = second.wait(30);
    ASSERT_TRUE(exit.has_value());
    EXPECT_TRUE(WIFEXITED(*exit) && WEXITSTATUS(*exit) == 0) << second.standardError();

    delegate.terminate();
    EXPECT_FALSE(window->isVisible());
}

// The Dock presence follows the window and the Dock mode setting: a change of the setting takes
// effect at the model's change notice, and other changes leave the presence alone.
TEST(ApplicationDelegate, TheDockPresenceFollowsTheWindowAndTheDockMode) {
    DelegateFolders folders;
    ApplicationDelegate delegate(folders.applicationEnvironment());
    ASSERT_EQ(delegate.start({QStringLiteral("OculantApp"), QStringLiteral("--settings")}), std::nullopt);
    SettingsWindow* window = openedAtStart(delegate);
    ASSERT_TRUE(window && window->isVisible());
    EXPECT_EQ(delegate.appliedPolicy(), ActivationPolicy::regular);
    window->close();
    EXPECT_EQ(delegate.appliedPolicy(), ActivationPolicy::accessory);

    const auto setDockMode = [&](const char* mode) {
        AppSettings settings = delegate.model()->settings();
        settings.dockMode = mode;
        delegate.model()->settingsChanges().setSettings(settings);
        QApplication::processEvents();
    };
    setDockMode("always");
    EXPECT_EQ(delegate.appliedPolicy(), ActivationPolicy::regular);
    setDockMode("never");
    EXPECT_EQ(delegate.appliedPolicy(), ActivationPolicy::accessory);
    delegate.showSettings();
    EXPECT_EQ(delegate.appliedPolicy(), ActivationPolicy::accessory);
    setDockMode("whileWindowOpen");
    EXPECT_EQ(delegate.appliedPolicy(), ActivationPolicy::regular);
    delegate.terminate();
}

// Launch at login starts the program the entry found at start (ApplicationEnvironment::program),
// however late the settings window is first made: after an upgrade in place the process's own
// link names a deleted file, the path read at start still names the program.
TEST(ApplicationDelegate, LaunchAtLoginStartsTheProgramFoundAtStart) {
    DelegateFolders folders;
    TempDir home;
    ApplicationEnvironment environment = folders.applicationEnvironment();
    environment.user.home = home.path().string();
    environment.user.configHome = (home.path() / ".config").string();
    environment.program = home.path() / "Oculant" / "OculantApp";
    writeFile(environment.program, "program");
    const auto entry = SystemLoginItemService::defaultEntryPath(environment.user);
    writeFile(entry, SystemLoginItemService::entryText(environment.program));

    ApplicationDelegate delegate(environment);
    ASSERT_EQ(delegate.start({QStringLiteral("OculantApp"), QStringLiteral("--settings")}), std::nullopt);
    SettingsWindow* window = openedAtStart(delegate);
    ASSERT_NE(window, nullptr);
    window->navigation().show(SettingsPage::general);
    QApplication::processEvents();
    auto* button = window->findChild<QPushButton*>(QStringLiteral("generalLaunchAtLogin"));
    ASSERT_NE(button, nullptr);
    EXPECT_EQ(button->text().toStdString(), "Turn off") << "the entry starts this program";

    button->click();
    QApplication::processEvents();
    EXPECT_FALSE(std::filesystem::exists(entry));
    button->click();
    QApplication::processEvents();
    EXPECT_EQ(readFile(entry), SystemLoginItemService::entryText(environment.program));
    EXPECT_EQ(button->text().toStdString(), "Turn off");
    delegate.terminate();
}

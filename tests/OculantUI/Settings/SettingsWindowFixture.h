#pragma once

#include "OculantUI/Settings/DriveAlivePage.h"
#include "OculantUI/Settings/OverviewPage.h"
#include "OculantUI/Settings/SettingsContent.h"
#include "OculantUI/Settings/SettingsWindow.h"
#include "support/AppModelFixture.h"
#include "support/BuiltBundle.h"
#include "support/FakeFilePicker.h"
#include "support/FakeStatusItem.h"
#include "support/QtSpin.h"
#include "support/Screenshot.h"

#include <QAbstractButton>
#include <QApplication>
#include <gtest/gtest.h>

namespace oculant::test {

// The resource bundle the build lays out (fonts, glyph frames), for pictures as a user sees them.
inline std::filesystem::path builtResourceBundle() {
    return std::filesystem::path(OCULANT_TEST_BUNDLE_MACOS).parent_path() / "Resources" / "Oculant_OculantUI.bundle";
}
// Where screenshots go: under the build folder, made when missing.
inline std::filesystem::path screenshotFolder() {
    const auto folder = std::filesystem::path(OCULANT_TEST_BUILD_DIR) / "screenshots";
    std::filesystem::create_directories(folder);
    return folder;
}

// Settings with onboarding done, so the window opens without the welcome card.
inline void onboarded(ModelFixture& f) {
    AppSettings settings;
    settings.onboardingComplete = true;
    f.saveSettings(settings);
}

// The Overview page's follow interval for as long as this lives (none: every change is read at
// once, as the tests' settle() expects).
struct OverviewFollowInterval {
    explicit OverviewFollowInterval(std::chrono::milliseconds interval = std::chrono::milliseconds(0))
        : m_before(OverviewPage::followInterval()) {
        OverviewPage::setFollowInterval(interval);
    }
    ~OverviewFollowInterval() { OverviewPage::setFollowInterval(m_before); }
    OverviewFollowInterval(const OverviewFollowInterval&) = delete;
    OverviewFollowInterval& operator=(const OverviewFollowInterval&) = delete;

  private:
    std::chrono::milliseconds m_before;
};

// A settings window over a model on virtual time, in fresh state and simulated-Mac folders.
struct SettingsWindowFixture {
    OverviewFollowInterval followInterval;
    ModelFixture f;
    FakeAccessibilitySettings accessibility;
    std::shared_ptr<FakeUrlOpener> opener = std::make_shared<FakeUrlOpener>();
    std::shared_ptr<FakeFilePicker> filePicker = std::make_shared<FakeFilePicker>();
    std::shared_ptr<AppModel> model;
    std::unique_ptr<SettingsWindow> window;

    // `before` runs before the model is made (saved holds, a settings file); `resources` may
    // change what the window is given.
    explicit SettingsWindowFixture(const std::function<void(ModelFixture&)>& before = {},
                                   const std::filesystem::path& bundle = {},
                                   const std::function<void(SettingsWindow::Resources&)>& resources = {}) {
        if (before)
            before(f);
        model = f.make();
        model->begin();
        SettingsWindow::Resources given{bundle, opener, filePicker, nullptr};
        if (resources)
            resources(given);
        window = std::make_unique<SettingsWindow>(model, SettingsWindow::MainMenu{}, accessibility, std::move(given));
        settle();
    }
    ~SettingsWindowFixture() {
        window.reset();
        QApplication::processEvents();
    }

    // Runs what the model and Qt have pending (the model's change notices reach the views on the
    // next turn of the event loop). A Drive Alive page reads the volumes on a thread of its own
    // and lays its volume card out again when they arrive, so that read is waited for too:
    // widgets found after `settle` stay until something else changes.
    void settle() {
        runRounds();
        spinUntil([this] { return !volumesBeingRead(); }, 30000);
        EXPECT_FALSE(volumesBeingRead()) << "the Drive Alive page's volumes never arrived";
        runRounds();
    }

    void runRounds() {
        for (int round = 0; round < 3; ++round) {
            f.executor.runPending();
            QApplication::processEvents();
        }
    }
    bool volumesBeingRead() const {
        for (const DriveAlivePage* page : window->findChildren<DriveAlivePage*>())
            if (page->volumes().refreshing())
                return true;
        return false;
    }

    template <typename T = QWidget> T* find(const QString& name) const { return window->findChild<T*>(name); }
    QAbstractButton* button(const QString& name) const { return find<QAbstractButton>(name); }
    SettingsContent& content() const { return *window->content(); }
};

} // namespace oculant::test

#pragma once

#include "OculantModel/SettingsFile.h"
#include "OculantUI/Settings/SettingsGroup.h"
#include "OculantUI/Settings/SettingsRow.h"
#include "SettingsWindowFixture.h"
#include "support/Screenshot.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLayout>

namespace oculant::test {

inline const std::filesystem::path builtSettingsBundle =
    std::filesystem::path(OCULANT_TEST_BUNDLE_MACOS).parent_path() / "Resources" / "Oculant_OculantUI.bundle";
inline const std::filesystem::path settingsScreenshots = std::filesystem::path(OCULANT_TEST_BUILD_DIR) / "screenshots";

// Shows `page` in a presented window.
inline void openPage(SettingsWindowFixture& w, SettingsPage page) {
    w.window->present();
    w.window->navigation().show(page);
    w.settle();
}

// What settings.json holds now.
inline AppSettings storedSettings(const SettingsWindowFixture& w) { return SettingsFile(w.f.state.path()).load().settings; }

// The user picks entry `index` of a picker.
inline void choose(QComboBox* picker, int index) {
    picker->setCurrentIndex(index);
    emit picker->activated(index);
}

inline std::vector<std::string> entries(const QComboBox* picker) {
    std::vector<std::string> titles;
    for (int index = 0; index < picker->count(); ++index)
        titles.push_back(picker->itemText(index).toStdString());
    return titles;
}

// The page area as the user sees it, saved under the build folder's screenshots/.
inline testing::AssertionResult screenshotWindow(SettingsWindowFixture& w, const std::string& name, int height = 1100) {
    std::filesystem::create_directories(settingsScreenshots);
    w.window->resize(980, height);
    w.settle();
    return saveScreenshot(w.window->grab().toImage(), settingsScreenshots, name);
}

} // namespace oculant::test

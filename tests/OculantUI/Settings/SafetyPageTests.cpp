/*
 * Checks the battery safety page: the floor values the picker offers, how a chosen floor enables
 * the AC switch, a stored floor the picker does not list, and a screenshot.
 */
#include "OculantModel/Features/SettingsFeature.h"
#include "OculantUI/Typography/FontRegistry.h"
#include "SettingsPageTesting.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace oculant;
using namespace oculant::test;

TEST(SafetyPage, FloorPickerAndTheACSwitch) {
    SettingsWindowFixture w([](ModelFixture& f) {
        AppSettings settings;
        settings.onboardingComplete = true;
        settings.batteryFloorIgnoresAC = false;
        f.saveSettings(settings);
    });
    openPage(w, SettingsPage::safety);
    auto* floor = w.find<QComboBox>(QStringLiteral("safetyBatteryFloor"));
    auto* ac = w.find<QCheckBox>(QStringLiteral("safetyIgnoreOnAC"));
    ASSERT_TRUE(floor && ac);
    EXPECT_EQ(entries(floor), (std::vector<std::string>{"Off", "10%", "15%", "20%", "25%", "30%", "40%", "50%"}));
    // With the seeded floor, the AC switch starts disabled and unchecked.
    EXPECT_FALSE(ac->isEnabled());
    EXPECT_FALSE(ac->isChecked());

    // Index 3 of Off, 10%, 15%, 20% is "20%", stored as 20.
    choose(floor, 3);
    w.settle();
    EXPECT_EQ(storedSettings(w).batteryFloor, 20);
    // Picking a floor leaves the seeded AC choice unchanged.
    EXPECT_FALSE(storedSettings(w).batteryFloorIgnoresAC);
    EXPECT_TRUE(ac->isEnabled());

    // A floor the picker does not offer selects nothing and stays stored.
    AppSettings settings = w.model->settings();
    settings.batteryFloor = 35;
    w.model->settingsChanges().setSettings(settings);
    w.settle();
    // 35 is not listed, so nothing is selected, and the stored value is kept as it is.
    EXPECT_EQ(floor->currentIndex(), -1);
    EXPECT_EQ(storedSettings(w).batteryFloor, 35);
    EXPECT_EQ(w.find<QLabel>(QStringLiteral("safetyNote"))->text().toStdString(),
              "Low Power Mode ends existing holds unless they were started with an override. Ending a hold doesn't "
              "stop the work itself.");
}

TEST(SafetyPage, Screenshot) {
    FontRegistry::shared().registerBundledFonts(builtSettingsBundle);
    SettingsWindowFixture w(
        [](ModelFixture& f) {
            AppSettings settings;
            settings.onboardingComplete = true;
            settings.defaultMinutes = 60;
            settings.batteryFloor = 20;
            f.saveSettings(settings);
        },
        builtSettingsBundle);
    openPage(w, SettingsPage::safety);
    EXPECT_TRUE(screenshotWindow(w, "battery-safety-page", 700));
}

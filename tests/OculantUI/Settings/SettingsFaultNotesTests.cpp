/*
 * For each of two settings sections, saves settings holding two faults, opens that section's page
 * in light and dark palettes, and checks that its note label shows exactly the note the section's
 * refusedValueNote builds from the loaded settings. The expected text must join both faults with "
 * and the saved ", and each of the four runs saves a screenshot.
 */
#include "OculantModel/Settings/DriveAliveContent.h"
#include "OculantModel/Settings/NotificationsContent.h"
#include "OculantUI/Typography/FontRegistry.h"
#include "SettingsPageTesting.h"
#include "support/AppPalette.h"

#include <QLabel>
#include <gtest/gtest.h>

using namespace oculant;
using namespace oculant::test;

// A section stored with two faults: its page shows the page logic's note naming both, in light
// and dark.
TEST(SettingsFaultNotes, APageNamesEveryStoredFaultOfItsSection) {
    // Registers the bundled fonts before any window is made, so the screenshots use them.
    FontRegistry::shared().registerBundledFonts(builtSettingsBundle);
    struct Case {
        const char* name;
        SettingsPage page;
        const char* note;
        // Writes the section's two faults into fresh settings before they are saved.
        std::function<void(AppSettings&)> store;
        // Builds the expected note from the settings the model loaded back, not from the test's
        // own copy.
        std::function<std::optional<std::string>(const AppSettings&)> expected;
    };
    const Case cases[] = {
        {"drive-alive", SettingsPage::driveAlive, "driveAliveValidation",
         [](AppSettings& s) {
             s.driveAlive.enabled = true;
             s.driveAlive.intervalSeconds = 99999;
             for (int index = 0; index < 21; ++index)
                 s.driveAlive.volumes.push_back(
                     {"uuid:" + std::to_string(index), "Disk " + std::to_string(index),
                      "/media/disk" + std::to_string(index), DriveAliveMode::inherit, std::nullopt});
         },
         [](const AppSettings& s) { return DriveAliveContent::refusedValueNote(s.driveAlive); }},
        {"notifications", SettingsPage::notifications, "feedbackInvalidNote",
         [](AppSettings& s) {
             s.feedback.reminderMinutes = 5000;
             s.feedback.startSound = true;
             s.feedback.startChoice = FeedbackSound::custom(UUID::random(), "");
         },
         [](const AppSettings& s) { return NotificationsContent::refusedValueNote(s.feedback); }},
    };
    for (const auto& c : cases)
        for (const bool dark : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (dark ? ", dark" : ", light"));
            // The palette applies only for this run and is dropped before the next one.
            const ScopedAppPalette palette(dark ? darkAppPalette() : lightAppPalette());
            SettingsWindowFixture w(
                [&c](ModelFixture& f) {
                    AppSettings settings;
                    // Marked onboarded so the window opens without the welcome card.
                    settings.onboardingComplete = true;
                    c.store(settings);
                    f.saveSettings(settings);
                },
                builtSettingsBundle);
            openPage(w, c.page);
            const auto expected = c.expected(w.model->settings());
            ASSERT_TRUE(expected.has_value());
            // The joiner proves the note names both faults, not just the first one found.
            EXPECT_NE(expected->find(" and the saved "), std::string::npos) << *expected;
            auto* note = w.find<QLabel>(QString::fromUtf8(c.note));
            ASSERT_NE(note, nullptr);
            // Checked against the window, so a hidden ancestor also fails the test.
            EXPECT_TRUE(note->isVisibleTo(w.window.get()));
            EXPECT_EQ(note->text().toStdString(), *expected);
            EXPECT_TRUE(screenshotWindow(w, std::string("settings-") + c.name + "-two-faults-" +
                                                (dark ? "dark" : "light")));
        }
}

/*
 * Tests the Keep Awake page's presets field and default-duration picker against the settings
 * stored in settings.json. typePresets replaces the field's text by keystrokes and commits it with
 * Return. Each test opens the page in a SettingsWindowFixture, acts on it, settles, and then
 * checks both the file and the widgets. They cover normalised lists, refused lists, an imported
 * default that no preset offers, the rule that a focused field keeps what the user typed, and a
 * screenshot.
 */
#include "OculantModel/Features/SettingsFeature.h"
#include "OculantUI/Typography/FontRegistry.h"
#include "SettingsPageTesting.h"

#include <QFocusEvent>
#include <QLineEdit>
#include <QTest>
#include <gtest/gtest.h>

using namespace oculant;
using namespace oculant::test;

namespace {

// The model's message for a refused list; the banner must show this text exactly.
const std::string refused = "Use up to 10 durations between 1 and 10080 minutes.";

// The field is cleared first so the typed keys replace its text instead of being added to it.
void typePresets(QLineEdit* field, const char* text) {
    field->clear();
    QTest::keyClicks(field, QString::fromUtf8(text));
    QTest::keyClick(field, Qt::Key_Return);
}

} // namespace

TEST(KeepAwakePage, PresetsTypedWithReturnAreStoredSortedAndShownNormalised) {
    SettingsWindowFixture w(onboarded);
    openPage(w, SettingsPage::keepAwake);
    auto* field = w.find<QLineEdit>(QStringLiteral("keepAwakePresets"));
    auto* duration = w.find<QComboBox>(QStringLiteral("keepAwakeDuration"));
    ASSERT_TRUE(field && duration);
    // The stored defaults are shown as a comma-and-space list.
    EXPECT_EQ(field->text().toStdString(), "15, 30, 60, 120, 240, 480");

    // "30, 15, 30" is stored as [15,30]: the duplicate 30 is dropped and the rest sorted. The
    // field is rewritten as "15, 30", and the picker then offers Indefinitely plus one entry for
    // each preset.
    typePresets(field, "30, 15, 30");
    w.settle();
    EXPECT_NE(readFile(w.f.state.path() / "settings.json").find("\"presets\":[15,30]"), std::string::npos);
    EXPECT_EQ(field->text().toStdString(), "15, 30");
    EXPECT_EQ(entries(duration), (std::vector<std::string>{"Indefinitely", "15 minutes", "30 minutes"}));

    // An invalid list leaves the file as it was and the typed text in place, with the model's reason.
    const std::string before = readFile(w.f.state.path() / "settings.json");
    // An empty item between two commas makes the whole list invalid, not only that item.
    typePresets(field, "15,,30");
    w.settle();
    // The file is compared byte for byte, so a refused list writes nothing at all.
    EXPECT_EQ(readFile(w.f.state.path() / "settings.json"), before);
    EXPECT_EQ(field->text().toStdString(), "15,,30");
    EXPECT_EQ(w.model->message(), refused);
    ASSERT_NE(w.find<QLabel>(QStringLiteral("settingsAttention")), nullptr);
    EXPECT_EQ(w.find<QLabel>(QStringLiteral("settingsAttention"))->text().toStdString(), refused);
}

// A default duration that no preset offers, as an imported profile may bring, is shown as an
// entry of its own, selected, until the user picks another.
TEST(KeepAwakePage, AnImportedDefaultOutsideThePresetsIsShown) {
    SettingsWindowFixture w(onboarded);
    openPage(w, SettingsPage::keepAwake);
    // The settings are changed through the model, as an import would change them, and not through
    // the page.
    AppSettings settings = w.model->settings();
    settings.presets = {15, 30};
    settings.defaultMinutes = 45;
    w.model->settingsChanges().setSettings(settings);
    w.settle();
    auto* duration = w.find<QComboBox>(QStringLiteral("keepAwakeDuration"));
    ASSERT_NE(duration, nullptr);
    // 45 is appended after the presets as an extra entry and selected.
    EXPECT_EQ(entries(duration), (std::vector<std::string>{"Indefinitely", "15 minutes", "30 minutes", "45 minutes"}));
    EXPECT_EQ(duration->currentText().toStdString(), "45 minutes");

    // Index 1 is "15 minutes"; choosing it stores 15 and removes the extra 45 entry.
    choose(duration, 1);
    w.settle();
    EXPECT_EQ(storedSettings(w).defaultMinutes, 15);
    EXPECT_EQ(entries(duration), (std::vector<std::string>{"Indefinitely", "15 minutes", "30 minutes"}));
    EXPECT_EQ(duration->currentText().toStdString(), "15 minutes");
}

TEST(KeepAwakePage, TypedTextIsNeverOverwrittenWhileFocusedAndLeavingSavesIt) {
    SettingsWindowFixture w(onboarded);
    openPage(w, SettingsPage::keepAwake);
    auto* field = w.find<QLineEdit>(QStringLiteral("keepAwakePresets"));
    ASSERT_NE(field, nullptr);
    // The FocusIn event is sent directly, so the field counts as focused without the window being
    // activated.
    QFocusEvent in(QEvent::FocusIn, Qt::MouseFocusReason);
    QApplication::sendEvent(field, &in);
    field->clear();
    // The text is typed but not committed, since no Return is pressed.
    QTest::keyClicks(field, QStringLiteral("45, 5"));

    // A change made elsewhere (an imported profile) while typing.
    AppSettings settings = w.model->settings();
    // The stored presets change to {20, 40} while the field has focus; the typed "45, 5" must
    // stay.
    settings.presets = {20, 40};
    w.model->settingsChanges().setSettings(settings);
    w.settle();
    EXPECT_EQ(field->text().toStdString(), "45, 5");

    // Losing focus commits the text: "45, 5" is stored as [5, 45] and shown sorted.
    QFocusEvent out(QEvent::FocusOut, Qt::MouseFocusReason);
    QApplication::sendEvent(field, &out);
    w.settle();
    EXPECT_EQ(storedSettings(w).presets, (std::vector<int>{5, 45}));
    EXPECT_EQ(field->text().toStdString(), "5, 45");

    // The field belongs to the window's content: another page and back shows the same text.
    w.window->navigation().show(SettingsPage::safety);
    w.settle();
    w.window->navigation().show(SettingsPage::keepAwake);
    w.settle();
    EXPECT_EQ(w.find<QLineEdit>(QStringLiteral("keepAwakePresets"))->text().toStdString(), "5, 45");
}

// Fonts are registered before the fixture, and the settings are saved by the fixture's setup
// before the model reads them, so the screenshot shows a default of 60 minutes.
TEST(KeepAwakePage, Screenshot) {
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
    openPage(w, SettingsPage::keepAwake);
    EXPECT_TRUE(screenshotWindow(w, "keep-awake-page", 640));
}

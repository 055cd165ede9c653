/*
 * Drives the preferences import and export controls through the fixture's scripted file picker.
 * Each test clicks a button, answers the picker with a path or with nothing, and settles events.
 * It then reads the model's message, the file on disk, or the preview sheet that an import opens.
 * Most imports start from a fresh export whose JSON keys are edited by hand, so only the edited
 * keys differ from the current settings. Preview rows, buttons and the issue label are found by
 * object name. Applied settings are read back from the state folder's file to compare with the
 * model's copy.
 */
#include "OculantModel/Features/SettingsFeature.h"
#include "OculantModel/Settings/SettingsTransfer.h"
#include "OculantPlatform/Foundation/JSONValue.h"
#include "OculantUI/Settings/SettingsProfilePreview.h"
#include "OculantUI/Settings/SettingsTransferSection.h"
#include "OculantUI/Typography/FontRegistry.h"
#include "SettingsWindowFixture.h"
#include "support/Screenshot.h"

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <gtest/gtest.h>

using namespace oculant;
using namespace oculant::test;

namespace {

// The preferences file group over the fixture window's model and file picker, in a window of
// its own.
struct TransferFixture : SettingsWindowFixture {
    // Scratch folder for exported and hand-edited files; tests build their paths as `files /
    // name`.
    TempDir files;
    // Parent of the section, so destroying it also destroys the section that `section` points at.
    std::unique_ptr<QWidget> holder = std::make_unique<QWidget>();
    SettingsTransferSection* section = nullptr;

    explicit TransferFixture(const std::function<void(ModelFixture&)>& before = {}) : SettingsWindowFixture(before) {
        // The section is a child of `holder` and is not owned by this pointer; it dangles once the
        // destructor resets `holder`.
        section = new SettingsTransferSection(model, filePicker, {}, holder.get());
        holder->resize(640, 160);
        holder->show();
        // Lets the show and layout run before any test looks at the widgets.
        settle();
    }
    ~TransferFixture() {
        // The body runs before the base fixture's destructor, so the widgets go first, while the
        // model and picker they were built over still exist; pending events are then delivered.
        holder.reset();
        QApplication::processEvents();
    }
    QPushButton* button(const QString& name) const { return holder->findChild<QPushButton*>(name); }
    SettingsProfilePreview* preview() const { return holder->findChild<SettingsProfilePreview*>(); }
    // Reads settings.json afresh from the state folder rather than asking the model, so a test can
    // check that what was written equals `model->settings()`.
    AppSettings stored() { return SettingsFile(f.state.path()).load().settings; }

    // Clicks "Import…" and chooses `file`.
    void importFile(const std::filesystem::path& file) {
        // The click records a picker request; answering it afterwards with a path carries the
        // import on, and `settle` lets the preview open.
        button(QStringLiteral("settingsImport"))->click();
        filePicker->answer(file);
        settle();
    }
    // Clicks "Export…" and chooses `file`.
    void exportTo(const std::filesystem::path& file) {
        button(QStringLiteral("settingsExport"))->click();
        filePicker->answer(file);
        settle();
    }
    std::vector<std::string> rowLabels() const {
        std::vector<std::string> labels;
        // Dereferences `preview()`, so callers check first that a sheet is open; the labels come
        // back in the order `findChildren` yields them.
        for (auto* label : preview()->findChildren<QLabel*>(QStringLiteral("profileChangeLabel")))
            labels.push_back(label->text().toStdString());
        return labels;
    }
};

// Seeds a custom icon and a battery floor of 30, values the import test checks after applying a
// file that changes neither directly.
void useCustomPNG(ModelFixture& f) {
    AppSettings settings;
    settings.useCustomGlyph = true;
    settings.customGlyph = CustomGlyph{UUID::random(), "Mine"};
    settings.batteryFloor = 30;
    f.saveSettings(settings);
}

} // namespace

TEST(SettingsTransferSection, ExportWritesAPrivateSortedFile) {
    TransferFixture t;
    t.button(QStringLiteral("settingsExport"))->click();
    // One click makes exactly one request, a save panel proposing the file name checked on the
    // next line.
    ASSERT_EQ(t.filePicker->requests.size(), 1u);
    EXPECT_EQ(t.filePicker->requests[0].mode, FilePickerRequest::Mode::save);
    EXPECT_EQ(t.filePicker->requests[0].proposedName.toStdString(), "Oculant Preferences.json");
    const auto file = t.files / "Oculant Preferences.json";
    t.filePicker->answer(file);
    t.settle();

    EXPECT_EQ(t.model->message(), "Preferences exported.");
    // 0600 is read and write for the owner only.
    EXPECT_EQ(modeOf(file), 0600u);
    const std::string text = readFile(file);
    ASSERT_FALSE(text.empty());
    // The written text must end with the closing brace, not a newline.
    EXPECT_NE(text.back(), '\n');
    std::vector<std::string> keys;
    const JSON written = parseJSON(text);
    for (const auto& [key, value] : written.items())
        keys.push_back(key);
    EXPECT_TRUE(std::is_sorted(keys.begin(), keys.end()));
    // The export writes 14 top-level keys, in sorted order per the check above.
    EXPECT_EQ(keys.size(), 14u);

    // Cancelling either panel leaves the message as it was.
    t.model->setMessage(std::nullopt);
    // Both panels are cancelled before a single settle, so neither answer may set a message or
    // open a sheet.
    t.button(QStringLiteral("settingsExport"))->click();
    t.filePicker->answer(std::nullopt);
    t.button(QStringLiteral("settingsImport"))->click();
    t.filePicker->answer(std::nullopt);
    t.settle();
    EXPECT_FALSE(t.model->message().has_value());
    EXPECT_EQ(t.preview(), nullptr);
}

// A list of changes taller than a fixed share of the sheet, but not than the room the screen
// leaves: the sheet grows to show it whole, without a scroll bar.
TEST(SettingsTransferSection, ThePreviewShowsEveryChangeWhereTheScreenHasRoom) {
    // Fonts are registered before the fixture builds its widgets, so the sheet is laid out and
    // captured in the bundled fonts.
    FontRegistry::shared().registerBundledFonts(builtResourceBundle());
    TransferFixture t;
    const auto file = t.files / "Oculant Preferences.json";
    t.exportTo(file);
    JSON edited = parseJSON(readFile(file));
    edited["defaultMinutes"] = 60;
    // The edits change six keys, so the sheet must list six rows; presets are left unsorted here.
    edited["presets"] = {60, 15, 30, 45, 90, 120};
    edited["glyph"] = "can";
    edited["countdown"] = true;
    edited["swapClicks"] = true;
    // Flipped from whatever the export held, so this key differs whatever its default is.
    edited["lowOpacityIdle"] = !edited["lowOpacityIdle"].get<bool>();
    writeFile(file, writeJSON(edited));
    t.importFile(file);
    ASSERT_NE(t.preview(), nullptr);
    ASSERT_EQ(t.rowLabels().size(), 6u);
    auto* changes = t.preview()->findChild<QScrollArea*>(QStringLiteral("profilePreviewChanges"));
    ASSERT_NE(changes, nullptr);
    // A maximum of 0 means the list fits its area with nothing to scroll.
    EXPECT_EQ(changes->verticalScrollBar()->maximum(), 0);
    // The grown sheet still fits in the screen's available height.
    EXPECT_LE(t.preview()->frameGeometry().height(), t.preview()->screen()->availableGeometry().height());
    EXPECT_TRUE(saveScreenshot(*t.preview(), screenshotFolder(), "settings-import-preview-six"));
}

TEST(SettingsTransferSection, HandEditedProfileIsPreviewedAndApplied) {
    FontRegistry::shared().registerBundledFonts(builtResourceBundle());
    // Starts from the custom PNG icon and a floor of 30 set by `useCustomPNG`.
    TransferFixture t(useCustomPNG);
    const auto file = t.files / "Oculant Preferences.json";
    t.exportTo(file);
    JSON edited = parseJSON(readFile(file));
    edited["glyph"] = "can";
    edited["defaultMinutes"] = 60;
    edited["presets"] = {60, 15, 30};
    edited["countdown"] = true;
    writeFile(file, writeJSON(edited));

    t.importFile(file);
    ASSERT_NE(t.preview(), nullptr);
    // While the sheet is open, the parsed profile is held as pending by the section.
    ASSERT_TRUE((t.section->pending() != nullptr));
    EXPECT_TRUE(t.preview()->isVisible());
    // Four edited keys give four rows, in the order the labels are compared here.
    EXPECT_EQ(t.rowLabels(), (std::vector<std::string>{"Default duration", "Duration presets", "Menu bar icon",
                                                       "Show countdown"}));
    // Index 2 is the third row, "Menu bar icon"; its before value names the seeded custom PNG.
    EXPECT_EQ(t.preview()->findChildren<QLabel*>(QStringLiteral("profileChangeBefore"))[2]->text().toStdString(),
              "Custom PNG");
    EXPECT_TRUE(saveScreenshot(*t.preview(), screenshotFolder(), "settings-import-preview"));
    // Four rows have the room they need: no scroll bar, every row whole.
    auto* changes = t.preview()->findChild<QScrollArea*>(QStringLiteral("profilePreviewChanges"));
    ASSERT_NE(changes, nullptr);
    EXPECT_EQ(changes->verticalScrollBar()->maximum(), 0);
    EXPECT_FALSE(changes->verticalScrollBar()->isVisible());

    t.preview()->findChild<QPushButton*>(QStringLiteral("profilePreviewApply"))->click();
    t.settle();
    // Apply closes the sheet and drops the pending profile.
    EXPECT_EQ(t.preview(), nullptr);
    EXPECT_FALSE((t.section->pending() != nullptr));
    const AppSettings stored = t.stored();
    // Applying glyph "can" turns the custom icon off but keeps its record. Presets {60, 15, 30}
    // are stored sorted as {15, 30, 60}. The floor stays 30 because the file left it as exported.
    EXPECT_FALSE(stored.useCustomGlyph);
    EXPECT_TRUE(stored.customGlyph.has_value());
    EXPECT_EQ(stored.glyph, Glyph::can);
    EXPECT_EQ(stored.defaultMinutes, 60);
    EXPECT_EQ(stored.presets, (std::vector<int>{15, 30, 60}));
    EXPECT_TRUE(stored.countdown);
    EXPECT_EQ(stored.batteryFloor, 30);
    EXPECT_EQ(t.model->settings(), stored);
}

// Runs twice to show that closing a sheet for a matching file leaves nothing behind to block the
// next import.
TEST(SettingsTransferSection, MatchingFileTwiceAndKeys) {
    TransferFixture t;
    const auto file = t.files / "p.json";
    t.exportTo(file);
    for (int time = 0; time < 2; ++time) {
        t.importFile(file);
        auto* preview = t.preview();
        ASSERT_NE(preview, nullptr) << time;
        EXPECT_NE(preview->findChild<QLabel*>(QStringLiteral("profilePreviewMatches")), nullptr);
        auto* apply = preview->findChild<QPushButton*>(QStringLiteral("profilePreviewApply"));
        // The file equals the current settings, so the sheet says they match and Apply is
        // disabled.
        EXPECT_FALSE(apply->isEnabled());
        QTest::keyClick(preview, Qt::Key_Return);
        t.settle();
        ASSERT_EQ(t.preview(), preview) << "Return applies nothing while the files match";
        // Escape closes the sheet and clears the pending profile.
        QTest::keyClick(preview, Qt::Key_Escape);
        t.settle();
        EXPECT_EQ(t.preview(), nullptr);
        EXPECT_FALSE((t.section->pending() != nullptr));
    }
}

TEST(SettingsTransferSection, PreviewFollowsChangesAndShowsARefusal) {
    TransferFixture t;
    // Built from default settings with one change and written directly, without an export.
    SettingsProfile profile{AppSettings{}};
    profile.swapClicks = true;
    profile.write(t.files / "p.json");
    t.importFile(t.files / "p.json");
    ASSERT_NE(t.preview(), nullptr);
    EXPECT_EQ(t.rowLabels(), std::vector<std::string>{"Menu opens with"});

    // A change made elsewhere while the sheet is open.
    AppSettings settings = t.model->settings();
    settings.motion = Motion::off;
    // The current settings change under the open sheet; its rows are worked out again against
    // them, so motion now differs too and gets a row.
    t.model->settingsChanges().setSettings(settings);
    t.settle();
    EXPECT_EQ(t.rowLabels(), (std::vector<std::string>{"Icon motion", "Menu opens with"}));

    // Saving fails: settings.json cannot be replaced.
    std::filesystem::remove(t.f.state / "settings.json");
    // A directory in place of settings.json makes the save fail.
    std::filesystem::create_directory(t.f.state / "settings.json");
    auto* issue = t.preview()->findChild<QLabel*>(QStringLiteral("profilePreviewIssue"));
    EXPECT_TRUE(issue->isHidden());
    // Return applies here because the files differ.
    QTest::keyClick(t.preview(), Qt::Key_Return);
    t.settle();
    // A failed save keeps the sheet open. It shows the issue label with the same text as
    // `issue()`, and the model keeps swapClicks off.
    ASSERT_NE(t.preview(), nullptr);
    EXPECT_FALSE(issue->isHidden());
    EXPECT_FALSE(issue->text().isEmpty());
    EXPECT_EQ(t.preview()->issue(), issue->text().toStdString());
    EXPECT_FALSE(t.model->settings().swapClicks);
}

TEST(SettingsTransferSection, ImportFailuresAndRecovery) {
    TransferFixture t;
    // A file with only a schema version fails on its first missing key, which the message quotes.
    writeFile(t.files / "bad.json", R"({"schemaVersion": 2})");
    t.importFile(t.files / "bad.json");
    EXPECT_EQ(t.preview(), nullptr);
    EXPECT_EQ(t.model->message(), "Couldn't import preferences: Missing key \"defaultMinutes\".");
    // After the failure, Import can still be used.
    EXPECT_TRUE(t.button(QStringLiteral("settingsImport"))->isEnabled());

    // With the stored settings unreadable (a string where a number is expected), Import is
    // disabled while Export still works.
    TransferFixture recovering([](ModelFixture& f) { writeFile(f.state / "settings.json", R"({"batteryFloor":"high"})"); });
    EXPECT_FALSE(recovering.button(QStringLiteral("settingsImport"))->isEnabled());
    EXPECT_TRUE(recovering.button(QStringLiteral("settingsExport"))->isEnabled());
}

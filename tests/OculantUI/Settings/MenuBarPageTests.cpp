/*
 * Tests the Menu Bar page, its glyph tiles, its countdown rows and its custom-glyph panel. Helpers
 * draw a PNG with visible shapes, put a real CustomGlyphStore in the model so imports land on
 * disk, list the selected tiles, and run an import through the fake file picker until the settings
 * hold a custom glyph. The tests check how a tile click rewrites the glyph settings, which
 * controls the countdown switch and format enable, that previews animate only while shown, how
 * imports that succeed, are cancelled or are refused show in the panel, and that the time-size row
 * is offered only where the tray draws text.
 */
#include "OculantUI/Glyphs/CustomGlyphStore.h"
#include "OculantUI/Settings/MenuBarPage.h"
#include "OculantUI/Typography/FontRegistry.h"
#include "SettingsPageTesting.h"
#include "support/FakeFilePicker.h"

#include <QPainter>
#include <QPushButton>
#include <QTimer>
#include <gtest/gtest.h>

using namespace oculant;
using namespace oculant::test;

namespace {

// A visible shape on a transparent background, as a PNG file named `name` in `directory`.
std::filesystem::path drawnPNG(const std::filesystem::path& directory, const std::string& name) {
    // A 64×60 ARGB image filled transparent; the two black ellipses give it opaque pixels, so the
    // import has a visible shape to take.
    QImage picture(64, 60, QImage::Format_ARGB32);
    picture.fill(Qt::transparent);
    QPainter painter(&picture);
    painter.setBrush(Qt::black);
    painter.drawEllipse(6, 10, 22, 40);
    painter.drawEllipse(36, 10, 22, 40);
    painter.end();
    const auto path = directory / name;
    picture.save(QString::fromStdString(path.string()), "PNG");
    return path;
}

// The model keeps imported icons in the real store, so the panel's previews load them.
void realGlyphStore(ModelFixture& f) {
    // The fixture's hook for adjusting services swaps in a store under the endpoint's state
    // directory, so imported icons end up under state/glyphs, where the tests look for them.
    f.adjustServices = [](AppServices& services) {
        services.customGlyphs = std::make_unique<CustomGlyphStore>(services.endpoint.stateDirectory);
    };
}

void withCustomGlyphStore(ModelFixture& f) {
    realGlyphStore(f);
    onboarded(f);
}

// Lists the raw value of each selected tile, in the page's order; the list is empty when a custom
// glyph is in use.
std::vector<std::string> selectedTiles(const SettingsWindowFixture& w) {
    std::vector<std::string> selected;
    // The page's own list: the tiles are not meta-object types.
    for (auto* tile : w.find<MenuBarPage>(QStringLiteral("menuBarPage"))->tiles())
        if (tile->selected())
            selected.emplace_back(rawValue(tile->glyph()));
    return selected;
}

// Imports `file` as the active icon through the panel and the picker, to the end.
void importActive(SettingsWindowFixture& w, const std::filesystem::path& file) {
    // The click opens the picker request, and settling lets it reach the fake. Once answered, the
    // import runs as executor work, so pending work runs until the settings hold a custom glyph. A
    // failed ASSERT here returns only from this helper.
    w.find<QPushButton>(QStringLiteral("customGlyphImportActive"))->click();
    w.settle();
    w.filePicker->answer(file);
    ASSERT_TRUE(w.f.executor.runPendingUntil([&] { return w.model->settings().customGlyph.has_value(); }));
    w.settle();
}

} // namespace

// A stored custom glyph selects no tile and disables the animation picker; the dim switch shows
// customGlyphDimIdle.
TEST(MenuBarPage, ATileWritesGlyphAndLeavesImportedIcons) {
    SettingsWindowFixture w([](ModelFixture& f) {
        AppSettings settings;
        settings.onboardingComplete = true;
        settings.useCustomGlyph = true;
        settings.customGlyphDimIdle = true;
        f.saveSettings(settings);
    });
    openPage(w, SettingsPage::menuBar);
    EXPECT_TRUE(selectedTiles(w).empty());
    EXPECT_FALSE(w.find<QComboBox>(QStringLiteral("menuBarAnimation"))->isEnabled());
    EXPECT_TRUE(w.find<QCheckBox>(QStringLiteral("menuBarDimIdle"))->isChecked());

    // A tile click stores Glyph::can and turns useCustomGlyph off; it does not remove the imported
    // icon from the settings.
    w.button(QStringLiteral("glyphTile-can"))->click();
    w.settle();
    const AppSettings stored = storedSettings(w);
    EXPECT_EQ(stored.glyph, Glyph::can);
    EXPECT_FALSE(stored.useCustomGlyph);
    EXPECT_EQ(selectedTiles(w), (std::vector<std::string>{"can"}));
    EXPECT_TRUE(w.find<QComboBox>(QStringLiteral("menuBarAnimation"))->isEnabled());
    // The switch now shows the built-in glyph's dimming.
    EXPECT_FALSE(w.find<QCheckBox>(QStringLiteral("menuBarDimIdle"))->isChecked());
}

TEST(MenuBarPage, CountdownRowsFollowTheirSwitchAndTheSecondsChoice) {
    SettingsWindowFixture w(onboarded);
    openPage(w, SettingsPage::menuBar);
    auto* format = w.find<QComboBox>(QStringLiteral("menuBarTimeFormat"));
    auto* hourCycle = w.find<QComboBox>(QStringLiteral("menuBarHourCycle"));
    ASSERT_TRUE(format && hourCycle);
    // The format picker stays disabled while the countdown switch is off.
    EXPECT_FALSE(format->isEnabled());

    w.find<QCheckBox>(QStringLiteral("menuBarCountdown"))->click();
    w.settle();
    EXPECT_TRUE(format->isEnabled());
    // The hour cycle stays disabled until the format shows the end time.
    EXPECT_FALSE(hourCycle->isEnabled());
    // Seconds choice 2 rewrites the clock entry's sample as "Clock · 1:30".
    choose(w.find<QComboBox>(QStringLiteral("menuBarSeconds")), 2);
    w.settle();
    EXPECT_EQ(format->itemText(1).toStdString(), "Clock \u00b7 1:30");
    // Format index 2 is CountdownFormat::endTime; choosing it stores that format and enables the
    // hour cycle.
    choose(format, 2);
    w.settle();
    EXPECT_EQ(storedSettings(w).countdownFormat, CountdownFormat::endTime);
    EXPECT_TRUE(hourCycle->isEnabled());
}

TEST(MenuBarPage, PreviewsMoveOnlyWhileShown) {
    SettingsWindowFixture w(onboarded, builtSettingsBundle);
    openPage(w, SettingsPage::menuBar);
    auto* page = w.find<MenuBarPage>(QStringLiteral("menuBarPage"));
    ASSERT_NE(page, nullptr);
    // With the settings bundle loaded, the preview timer runs while the page is shown and every
    // tile has a picture; hiding the window stops the timer.
    EXPECT_TRUE(page->previewTimer()->isActive());
    for (auto* tile : page->tiles())
        EXPECT_TRUE(tile->hasPicture()) << rawValue(tile->glyph());
    w.window->hide();
    w.settle();
    EXPECT_FALSE(page->previewTimer()->isActive());
}

TEST(CustomGlyphPanel, AnImportedPNGLandsInGlyphsAndInTheSettings) {
    SettingsWindowFixture w(withCustomGlyphStore);
    openPage(w, SettingsPage::menuBar);
    // Before any import, the use switch and the idle-import button are disabled and Remove is
    // hidden.
    EXPECT_FALSE(w.find<QCheckBox>(QStringLiteral("customGlyphUse"))->isEnabled());
    EXPECT_FALSE(w.find<QPushButton>(QStringLiteral("customGlyphImportIdle"))->isEnabled());
    EXPECT_FALSE(w.find<QPushButton>(QStringLiteral("customGlyphRemove"))->isVisible());

    // Cancelling changes nothing and gives the buttons back.
    w.find<QPushButton>(QStringLiteral("customGlyphImportActive"))->click();
    w.settle();
    // The import button is disabled while the picker is open. Answering with nullopt, which is a
    // cancel, enables it again and stores nothing.
    EXPECT_FALSE(w.find<QPushButton>(QStringLiteral("customGlyphImportActive"))->isEnabled());
    ASSERT_EQ(w.filePicker->requests.size(), 1u);
    w.filePicker->answer(std::nullopt);
    w.settle();
    EXPECT_TRUE(w.find<QPushButton>(QStringLiteral("customGlyphImportActive"))->isEnabled());
    EXPECT_FALSE(w.model->settings().customGlyph);

    TempDir files;
    // The stored name is the picked file's name, and the file is saved as glyphs/<id>.png.
    importActive(w, drawnPNG(files.path(), "eyes.png"));
    const auto glyph = storedSettings(w).customGlyph;
    ASSERT_TRUE(glyph);
    EXPECT_EQ(glyph->name, "eyes.png");
    EXPECT_TRUE(std::filesystem::is_regular_file(w.f.state.path() / "glyphs" / (glyph->id.string() + ".png")));
    auto* row = w.find<SettingsRow>(QStringLiteral("customGlyphActiveRow"));
    EXPECT_EQ(row->titleLabel()->text().toStdString(), "eyes.png");
    EXPECT_TRUE(w.find(QStringLiteral("customGlyphActivePreview"))->isVisible());
    EXPECT_TRUE(w.find<QCheckBox>(QStringLiteral("customGlyphUse"))->isEnabled());
    EXPECT_TRUE(w.find<QPushButton>(QStringLiteral("customGlyphImportIdle"))->isEnabled());
    EXPECT_FALSE(w.find(QStringLiteral("customGlyphIssue"))->isVisible());
}

TEST(CustomGlyphPanel, RefusalsAndUnloadableIconsShowTheirTexts) {
    SettingsWindowFixture w(withCustomGlyphStore);
    openPage(w, SettingsPage::menuBar);
    TempDir files;
    writeFile(files.path() / "not.png", "plain text");
    w.find<QPushButton>(QStringLiteral("customGlyphImportActive"))->click();
    w.settle();
    w.filePicker->answer(files.path() / "not.png");
    auto* issue = w.find<QLabel>(QStringLiteral("customGlyphIssue"));
    // The predicate also processes Qt events, because the issue label only becomes visible after
    // the page handles the refusal.
    ASSERT_TRUE(w.f.executor.runPendingUntil([&] {
        QApplication::processEvents();
        return issue->isVisible();
    }));
    EXPECT_FALSE(issue->text().isEmpty());
    EXPECT_TRUE(w.find<QPushButton>(QStringLiteral("customGlyphImportActive"))->isEnabled());

    // A successful import clears the note; a stored file deleted on disk keeps its name.
    importActive(w, drawnPNG(files.path(), "eyes.png"));
    EXPECT_FALSE(issue->isVisible());
    const auto glyph = w.model->settings().customGlyph;
    std::filesystem::remove(w.f.state.path() / "glyphs" / (glyph->id.string() + ".png"));
    w.window->navigation().show(SettingsPage::general);
    w.settle();
    w.window->navigation().show(SettingsPage::menuBar);
    w.settle();
    auto* row = w.find<SettingsRow>(QStringLiteral("customGlyphActiveRow"));
    EXPECT_EQ(row->titleLabel()->text().toStdString(), "eyes.png");
    EXPECT_EQ(row->detailLabel()->text().toStdString(), "The saved PNG couldn't be loaded. Import it again.");
    EXPECT_FALSE(w.find(QStringLiteral("customGlyphActivePreview"))->isVisible());
}

TEST(MenuBarPage, ScreenshotWithAnImportedPNGInUseAndTheCountdownOn) {
    FontRegistry::shared().registerBundledFonts(builtSettingsBundle);
    SettingsWindowFixture w(withCustomGlyphStore, builtSettingsBundle);
    openPage(w, SettingsPage::menuBar);
    TempDir files;
    // Importing puts the icon in use at once, so the use switch is checked without a click.
    importActive(w, drawnPNG(files.path(), "Two eyes.png"));
    // The import puts the icon in use.
    EXPECT_TRUE(w.find<QCheckBox>(QStringLiteral("customGlyphUse"))->isChecked());
    w.find<QCheckBox>(QStringLiteral("menuBarCountdown"))->click();
    w.settle();
    ASSERT_TRUE(w.model->settings().useCustomGlyph);
    ASSERT_TRUE(w.model->settings().countdown);
    EXPECT_TRUE(screenshotWindow(w, "menu-bar-page", 1350));
}

// No tray host here draws the session time beside the icon, so the row that sizes that text is
// left out; a host that draws it gets the row.
TEST(MenuBarPage, TimeTextSizeIsOfferedOnlyWhereTheTrayDrawsTheTime) {
    // In the fixture's environment the tray draws no text, so the text-size row is hidden and the
    // hour cycle is still shown.
    SettingsWindowFixture w(onboarded);
    openPage(w, SettingsPage::menuBar);
    auto* shownRow = w.find(QStringLiteral("menuBarTextSizeRow"));
    ASSERT_NE(shownRow, nullptr);
    EXPECT_FALSE(shownRow->isVisible());
    EXPECT_FALSE(w.find(QStringLiteral("menuBarTextSize"))->isVisible());
    EXPECT_TRUE(w.find(QStringLiteral("menuBarHourCycle"))->isVisible());

    // A standalone page with statusItemShowsText set shows the row. It is resized and shown so
    // that isVisible reflects real visibility.
    MenuBarPage::Environment drawsTime;
    drawsTime.statusItemShowsText = true;
    MenuBarPage page(w.model, drawsTime);
    page.resize(640, 900);
    page.show();
    w.settle();
    EXPECT_TRUE(page.findChild<QWidget*>(QStringLiteral("menuBarTextSizeRow"))->isVisible());
}

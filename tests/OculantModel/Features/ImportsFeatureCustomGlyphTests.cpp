/*
 * Tests importing and removing custom glyph pictures through the model's imports feature. Each
 * test checks three things together: the glyph files on disk, settings.json, and the model's
 * in-memory settings. A GlyphFixture may seed stored glyphs and settings before start(), which
 * builds and begins the model. A test then runs one import to its end through outcome(). The glyph
 * service reached through customGlyphs records its calls ("save", "remove") and the thread it
 * rendered on, and a test can make it refuse a picture or fail a removal.
 */
#include "OculantControl/Protocol/InputError.h"
#include "OculantCore/ClosedLid/Power/CancellationError.h"
#include "OculantModel/Features/ImportsFeature.h"
#include "OculantModel/Features/StatusPresentation.h"
#include "support/AppModelFixture.h"

#include <gtest/gtest.h>

#include <chrono>
#include <sys/stat.h>
#include <thread>

using namespace oculant;
using namespace oculant::test;

namespace {

struct GlyphFixture : ModelFixture {
    std::shared_ptr<AppModel> model;

    // Builds the model with recording assertions and begins it. It then runs the executor's
    // pending work, so start-up has finished before a test acts.
    void start() {
        model = make(std::make_shared<RecordingAssertions>());
        model->begin();
        executor.runPending();
    }

    // A glyph already stored, as an earlier import left it.
    CustomGlyph stored(const std::string& name) { return FakeCustomGlyphStore(state.path()).save("old", name); }
    // Looks up the path the glyph store uses for this glyph under the state folder. Tests use it
    // to see whether an import kept or deleted a file.
    bool exists(const CustomGlyph& glyph) const {
        return std::filesystem::exists(CustomGlyphStoring::file(state.path(), glyph));
    }
    // Reads settings.json afresh, so a test sees what reached the disk rather than the model's
    // copy.
    AppSettings savedSettings() const { return SettingsFile(state.path()).load().settings; }

    // Runs one import to its end: the read happens on a worker, the rest on the executor. Gives
    // "ok" or the failure's text.
    std::string import(const std::filesystem::path& path, CustomGlyphVariant variant, std::stop_token stop = {}) {
        return outcome([&](auto completion) {
            model->imports().importCustomGlyph(path, variant, stop, std::move(completion));
        });
    }

    // Writes a chosen file under the state's "chosen" folder and returns its path. Its content is
    // only text naming the picture.
    std::filesystem::path picture(const std::string& name) {
        writeFile(state / ("chosen/" + name), "png bytes of " + name);
        return state / ("chosen/" + name);
    }
};

} // namespace

// Seeds an old glyph with the switch off. After an active import, the new glyph has its own id and
// the switch is on again. Disk and model agree, the old file is gone, and no status issue is left.
TEST(ImportsFeatureCustomGlyphs, AnActiveImportReplacesTheOldIconAndItsFile) {
    GlyphFixture f;
    const CustomGlyph old = f.stored("old.png");
    AppSettings settings;
    settings.customGlyph = old;
    settings.useCustomGlyph = false; // turned off by the user: an import turns it on again
    f.saveSettings(settings);
    f.start();

    EXPECT_EQ(f.import(f.picture("new.png"), CustomGlyphVariant::active), "ok");
    const AppSettings saved = f.savedSettings();
    ASSERT_TRUE(saved.customGlyph);
    EXPECT_EQ(saved.customGlyph->name, "new.png");
    // A fresh id gives the new picture a file of its own, so deleting the old file cannot touch
    // it.
    EXPECT_NE(saved.customGlyph->id, old.id);
    EXPECT_TRUE(saved.useCustomGlyph);
    // The model's settings must equal what was written, so no field changes in memory only.
    EXPECT_EQ(f.model->settings(), saved);
    EXPECT_TRUE(f.exists(*saved.customGlyph));
    EXPECT_FALSE(f.exists(old));
    EXPECT_FALSE(f.model->status().customGlyphIssue());
}

// The picture is decoded and rendered on the import's worker: a picture that takes long to
// decode never holds the main thread.
TEST(ImportsFeatureCustomGlyphs, ThePictureIsRenderedOffTheMainThread) {
    GlyphFixture f;
    f.start();
    EXPECT_EQ(f.import(f.picture("new.png"), CustomGlyphVariant::active), "ok");
    // renderedOn holds the id of the thread that rendered. A different id from the test thread
    // shows the work ran on the import's worker.
    ASSERT_TRUE(f.customGlyphs->renderedOn.has_value());
    EXPECT_NE(*f.customGlyphs->renderedOn, std::this_thread::get_id());
    // Only "save" is called: there was no earlier glyph whose file needed removing.
    EXPECT_EQ(f.customGlyphs->calls, (std::vector<std::string>{"save"}));
}

// Active and idle slots share one glyph. Replacing the active one must keep the shared file,
// because the idle slot still names it.
TEST(ImportsFeatureCustomGlyphs, TheOldFileStaysWhileTheIdleSlotRefersToIt) {
    GlyphFixture f;
    const CustomGlyph both = f.stored("both.png");
    AppSettings settings;
    settings.customGlyph = both;
    settings.customIdleGlyph = both;
    settings.useCustomGlyph = true;
    f.saveSettings(settings);
    f.start();

    EXPECT_EQ(f.import(f.picture("new.png"), CustomGlyphVariant::active), "ok");
    EXPECT_TRUE(f.exists(both));
    EXPECT_EQ(f.savedSettings().customIdleGlyph, both);
}

// Each refusal runs in a fresh fixture and must leave no stored file, no idle glyph and the switch
// off.
TEST(ImportsFeatureCustomGlyphs, RefusalsStoreNothing) {
    const std::string needsActive = "Import a valid active PNG before adding an idle PNG.";
    struct Case {
        const char* name;
        std::function<void(GlyphFixture&)> prepare;
        CustomGlyphVariant variant;
        std::string expected;
    };
    const Case cases[] = {
        {"idle without an active icon", [](GlyphFixture&) {}, CustomGlyphVariant::idle, needsActive},
        {"idle while the active file is gone",
         [](GlyphFixture& f) {
             AppSettings settings;
             // A random id with no file ever stored: the settings name an active glyph whose file
             // does not exist. An idle import is then refused with the same text as when there is
             // no active glyph.
             settings.customGlyph = CustomGlyph{UUID::random(), "gone.png"};
             f.saveSettings(settings);
         },
         CustomGlyphVariant::idle, needsActive},
        {"settings recovery", [](GlyphFixture& f) { writeFile(f.state / "settings.json", "{not json"); },
         CustomGlyphVariant::active, "Couldn't read settings. Open Settings to recover before starting a hold."},
        {"an invalid picture",
         [](GlyphFixture& f) {
             // This case starts the model itself, then sets the refusal text the glyph service
             // gives back.
             f.start();
             f.customGlyphs->refusal = "Use a visible icon on a transparent background.";
         },
         CustomGlyphVariant::active, "Use a visible icon on a transparent background."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GlyphFixture f;
        c.prepare(f);
        // Cases that started the model in prepare are not started twice. The others start here,
        // after their settings are in place.
        if (!f.model)
            f.start();
        EXPECT_EQ(f.import(f.picture("new.png"), c.variant), c.expected);
        // The glyphs folder may be absent. Only a non-empty folder counts as something stored.
        EXPECT_FALSE(std::filesystem::exists(f.state / "glyphs") &&
                     !std::filesystem::is_empty(f.state / "glyphs"));
        EXPECT_FALSE(f.model->settings().customIdleGlyph);
        EXPECT_FALSE(f.model->settings().useCustomGlyph);
    }
}

// A named pipe is refused as not a regular PNG, and a missing file gives the system's error text.
// A stop requested before the import gives the cancellation error's text. In none of the three is
// the glyph service called.
TEST(ImportsFeatureCustomGlyphs, ReadFailuresAndCancellationChangeNothing) {
    GlyphFixture f;
    f.start();
    // The assertion on mkfifo's result keeps the later checks from running against a pipe that was
    // never made.
    ASSERT_EQ(::mkfifo((f.state / "pipe.png").c_str(), 0600), 0);
    EXPECT_EQ(f.import(f.state / "pipe.png", CustomGlyphVariant::active), "Choose a regular PNG file.");
    // Only a fragment of the system error text is matched.
    EXPECT_NE(f.import(f.state / "missing.png", CustomGlyphVariant::active).find("No such file"), std::string::npos);
    std::stop_source stop;
    // The stop is requested before the import begins, so the import meets it at once.
    stop.request_stop();
    EXPECT_EQ(f.import(f.picture("new.png"), CustomGlyphVariant::active, stop.get_token()),
              CancellationError().what());
    EXPECT_TRUE(f.customGlyphs->calls.empty());
    EXPECT_FALSE(f.model->settings().useCustomGlyph);
}

// Once the settings write fails, the import removes the glyph file it has just saved. The call
// order "save" then "remove" shows this.
TEST(ImportsFeatureCustomGlyphs, AFailedSettingsSaveDeletesTheNewFile) {
    GlyphFixture f;
    f.start();
    // settings.json cannot be replaced while a folder stands in its place.
    std::filesystem::create_directories(f.state / "settings.json/blocker");
    EXPECT_NE(f.import(f.picture("new.png"), CustomGlyphVariant::active), "ok");
    EXPECT_EQ(f.customGlyphs->calls, (std::vector<std::string>{"save", "remove"}));
    // The save created the glyphs folder, so is_empty finds it and sees it empty.
    EXPECT_TRUE(std::filesystem::is_empty(f.state / "glyphs"));
    EXPECT_FALSE(f.model->settings().customGlyph);
}

// removeFails makes removing the old file fail. The import still succeeds and the new glyph is in
// the settings. The model's message starts with the import's own words, followed by the removal's
// error, and the old file stays.
TEST(ImportsFeatureCustomGlyphs, APreviousFileThatStaysIsReportedButTheImportSucceeds) {
    GlyphFixture f;
    const CustomGlyph old = f.stored("old.png");
    AppSettings settings;
    settings.customGlyph = old;
    f.saveSettings(settings);
    f.start();
    f.customGlyphs->removeFails = true;
    EXPECT_EQ(f.import(f.picture("new.png"), CustomGlyphVariant::active), "ok");
    EXPECT_EQ(f.model->message(),
              "The new icon is saved, but its previous file couldn't be removed: Remove: Permission denied");
    EXPECT_EQ(f.model->settings().customGlyph->name, "new.png");
    EXPECT_TRUE(f.exists(old));
}

// Removing the idle glyph deletes only its file and leaves the active glyph and the switch saved.
// Removing the active glyph when deletion fails clears and saves the settings first, then throws
// FileError, and the file stays.
TEST(ImportsFeatureCustomGlyphs, Removals) {
    GlyphFixture f;
    const CustomGlyph active = f.stored("active.png");
    const CustomGlyph idle = f.stored("idle.png");
    AppSettings settings;
    settings.customGlyph = active;
    settings.customIdleGlyph = idle;
    settings.useCustomGlyph = true;
    f.saveSettings(settings);
    f.start();

    f.model->imports().removeCustomIdleGlyph();
    EXPECT_FALSE(f.exists(idle));
    EXPECT_TRUE(f.exists(active));
    EXPECT_EQ(f.savedSettings().customGlyph, active);
    EXPECT_TRUE(f.savedSettings().useCustomGlyph);

    // A deletion that fails is passed on, after the settings changed.
    f.customGlyphs->removeFails = true;
    EXPECT_THROW(f.model->imports().removeCustomGlyph(), FileError);
    EXPECT_FALSE(f.savedSettings().customGlyph);
    EXPECT_FALSE(f.savedSettings().useCustomGlyph);
    EXPECT_TRUE(f.exists(active));
}

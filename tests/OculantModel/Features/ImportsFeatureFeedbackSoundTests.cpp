/*
 * Tests importing feedback sounds for cues, choosing built-in sounds and turning on notifications,
 * all through the model's imports feature. SoundFixture writes chosen files under the state
 * folder, runs one import to its end through outcome(), and counts the files in the sounds folder.
 * An imported file stays while any cue still names it and is deleted once no cue does. Refusals,
 * cancellation and a failed settings save leave the sounds folder empty and the cue's choice as it
 * was.
 */
#include "OculantCore/ClosedLid/Power/CancellationError.h"
#include "OculantModel/Features/ImportsFeature.h"
#include "OculantServices/Feedback/FeedbackSoundStore.h"
#include "support/AppModelFixture.h"
#include "support/WaveFiles.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace oculant;
using namespace oculant::test;

namespace {

struct SoundFixture : ModelFixture {
    std::shared_ptr<AppModel> model;

    // Builds and begins the model, then runs the executor's pending work so start-up completes
    // before a test acts.
    void start() {
        model = make();
        model->begin();
        executor.runPending();
    }

    // By default the file is WaveFile::silence(0.1). The case below that calls silence(12) is
    // named "twelve seconds", so this default is well under the 10-second limit the refusal text
    // names.
    std::filesystem::path sound(const std::string& name, const std::string& bytes = WaveFile::silence(0.1)) {
        writeFile(state / ("chosen/" + name), bytes);
        return state / ("chosen/" + name);
    }
    // Takes the store's path from the sound's id alone. The check works whether or not the file
    // exists, and also before start().
    std::filesystem::path file(const FeedbackSound& sound) const {
        return FeedbackSoundStore(state.path(), {}).file(sound.id);
    }
    AppSettings savedSettings() const { return SettingsFile(state.path()).load().settings; }

    // Runs one import to its end (the read happens on a worker thread): "ok" or the failure's text.
    std::string import(const std::filesystem::path& path, FeedbackCue cue, std::stop_token stop = {}) {
        return outcome([&](auto completion) {
            model->imports().importFeedbackSound(path, cue, stop, std::move(completion));
        });
    }
    // Gives 0 when the sounds folder was never made. Every refusal must leave this count at 0.
    std::size_t storedSounds() const {
        if (!std::filesystem::exists(state / "sounds"))
            return 0;
        return static_cast<std::size_t>(std::distance(std::filesystem::directory_iterator(state / "sounds"),
                                                      std::filesystem::directory_iterator()));
    }
};

} // namespace

TEST(ImportsFeatureFeedbackSounds, AnImportBecomesTheCuesChoiceAndAFileGoesOnlyWhenNoCueUsesIt) {
    SoundFixture f;
    f.start();
    ASSERT_EQ(f.import(f.sound("Chime.wav"), FeedbackCue::start), "ok");
    const FeedbackSound chime = f.model->settings().feedback.startChoice;
    ASSERT_TRUE(chime.isCustom());
    EXPECT_EQ(chime.name, "Chime.wav");
    EXPECT_EQ(f.savedSettings().feedback.startChoice, chime);
    // modeOf gives the permission bits. The folder is owner-only (0700) and the file is owner
    // read/write (0600).
    EXPECT_EQ(modeOf(f.state / "sounds"), 0700u);
    EXPECT_EQ(modeOf(f.file(chime)), 0600u);

    // The same sound for the end cue too: replacing it at the start keeps the file.
    f.model->imports().setFeedbackSound(chime, FeedbackCue::end);
    ASSERT_EQ(f.import(f.sound("Bell.wav"), FeedbackCue::start), "ok");
    EXPECT_TRUE(std::filesystem::exists(f.file(chime)));
    const FeedbackSound bell = f.model->settings().feedback.startChoice;
    EXPECT_EQ(bell.name, "Bell.wav");

    // Switching the end cue to the rest sound drops the last reference to chime, so its file is
    // deleted. Bell is still the start cue's choice and keeps its file.
    f.model->imports().setFeedbackSound(FeedbackSound::rest(), FeedbackCue::end);
    EXPECT_FALSE(std::filesystem::exists(f.file(chime))) << "no cue refers to it any more";
    EXPECT_TRUE(std::filesystem::exists(f.file(bell)));
    EXPECT_EQ(f.savedSettings().feedback.endChoice, FeedbackSound::rest());
    // No message means no removal problem was reported on the way.
    EXPECT_FALSE(f.model->message());
}

// Each case builds a fresh fixture, runs prepare before start(), and imports for the end cue. Text
// that is not audio and a twelve-second wave both get the unsupported text. A pipe and a folder
// get the regular-file text, and broken settings give the recovery text. A cancelled import
// follows the loop.
TEST(ImportsFeatureFeedbackSounds, RefusedReadsAndSoundsStoreNothing) {
    const std::string unsupported = "Choose a supported audio file up to 10 seconds long.";
    struct Case {
        const char* what;
        std::function<std::filesystem::path(SoundFixture&)> chosen;
        std::function<void(SoundFixture&)> prepare;
        std::string expected;
    };
    // A no-op preparation, for cases that only need a chosen file.
    const auto none = [](SoundFixture&) {};
    const Case cases[] = {
        {"not audio", [](SoundFixture& f) { return f.sound("notes.wav", "just text"); }, none, unsupported},
        {"twelve seconds", [](SoundFixture& f) { return f.sound("long.wav", WaveFile::silence(12)); }, none,
         unsupported},
        {"a FIFO",
         [](SoundFixture& f) {
             ::mkfifo((f.state / "pipe.wav").c_str(), 0600);
             return f.state / "pipe.wav";
         },
         none, "Choose a regular audio file."},
        {"a folder",
         [](SoundFixture& f) {
             std::filesystem::create_directories(f.state / "folder.wav");
             return f.state / "folder.wav";
         },
         none, "Choose a regular audio file."},
        {"settings recovery", [](SoundFixture& f) { return f.sound("Chime.wav"); },
         [](SoundFixture& f) { writeFile(f.state / "settings.json", "{not json"); },
         "Couldn't read settings. Open Settings to recover before starting a hold."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SoundFixture f;
        c.prepare(f);
        f.start();
        // chosen runs after start(), so each file, pipe or folder is made in the started fixture.
        EXPECT_EQ(f.import(c.chosen(f), FeedbackCue::end), c.expected);
        EXPECT_EQ(f.storedSounds(), 0u);
        // The end cue starts as FeedbackSound::rest(), and no refusal may change it.
        EXPECT_EQ(f.model->settings().feedback.endChoice, FeedbackSound::rest());
    }

    SoundFixture f;
    f.start();
    std::stop_source stop;
    stop.request_stop();
    // The stop is requested before the import, which gives the cancellation text and stores
    // nothing.
    EXPECT_EQ(f.import(f.sound("Chime.wav"), FeedbackCue::end, stop.get_token()), CancellationError().what());
    EXPECT_EQ(f.storedSounds(), 0u);
}

// With settings.json blocked, the new file is removed again. The extend cue keeps
// FeedbackSound::extended().
TEST(ImportsFeatureFeedbackSounds, AFailedSettingsSaveDeletesTheNewFile) {
    SoundFixture f;
    f.start();
    // settings.json cannot be replaced while a folder stands in its place.
    std::filesystem::create_directories(f.state / "settings.json/blocker");
    EXPECT_NE(f.import(f.sound("Chime.wav"), FeedbackCue::extend), "ok");
    EXPECT_EQ(f.storedSounds(), 0u);
    EXPECT_EQ(f.model->settings().feedback.extendChoice, FeedbackSound::extended());
}

// Seeds a custom start sound whose file path is taken by a non-empty folder, so deleting it fails.
// Switching to the awake sound still succeeds. The message starts with the words checked below and
// then gives the error.
TEST(ImportsFeatureFeedbackSounds, APreviousFileThatStaysIsReportedButTheChangeSucceeds) {
    SoundFixture f;
    AppSettings settings;
    settings.feedback.startChoice = FeedbackSound::custom(UUID::random(), "Old.wav");
    f.saveSettings(settings);
    // A folder in the old file's place cannot be unlinked.
    std::filesystem::create_directories(f.file(settings.feedback.startChoice) / "blocker");
    f.start();
    f.model->imports().setFeedbackSound(FeedbackSound::awake(), FeedbackCue::start);
    EXPECT_EQ(f.model->settings().feedback.startChoice, FeedbackSound::awake());
    ASSERT_TRUE(f.model->message());
    // rfind from position 0 returns 0 only when the message starts with these words.
    EXPECT_EQ(f.model->message()->rfind(
                  "The new sound is saved, but the previous imported file couldn't be removed: ", 0),
              0u)
        << *f.model->message();
}

// permissionAnswer decides what the feedback service answers. The completion runs once the
// executor has run, and the model and the disk both match the answer. With settings.json blocked,
// the completion has already given false without the executor running. The message starts with the
// save failure's words and notifications stay off.
TEST(ImportsFeatureFeedbackSounds, NotificationsTurnOnOnlyWithPermission) {
    for (const bool granted : {false, true}) {
        SCOPED_TRACE(granted);
        SoundFixture f;
        f.start();
        f.feedback->permissionAnswer = granted;
        std::optional<bool> enabled;
        f.model->imports().enableFeedbackNotifications([&](bool on) { enabled = on; });
        f.executor.runPending();
        EXPECT_EQ(enabled, granted);
        EXPECT_EQ(f.model->settings().feedback.notifications, granted);
        EXPECT_EQ(f.savedSettings().feedback.notifications, granted);
    }

    SoundFixture f;
    f.start();
    std::filesystem::create_directories(f.state / "settings.json/blocker");
    std::optional<bool> enabled;
    f.model->imports().enableFeedbackNotifications([&](bool on) { enabled = on; });
    EXPECT_EQ(enabled, false);
    ASSERT_TRUE(f.model->message());
    EXPECT_EQ(f.model->message()->rfind("Couldn't save notification settings: ", 0), 0u) << *f.model->message();
    EXPECT_FALSE(f.model->settings().feedback.notifications);
}

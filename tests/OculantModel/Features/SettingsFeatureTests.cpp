#include "OculantModel/Features/HoldsFeature.h"
#include "OculantModel/Features/SettingsFeature.h"
#include "OculantModel/Features/StatusPresentation.h"
#include "OculantServices/DriveAlive/DriveAliveController.h"
#include "OculantServices/DriveAlive/DriveAliveVolume.h"
#include "OculantModel/Settings/DriveAliveContent.h"
#include "OculantModel/Settings/NotificationsContent.h"
#include "OculantModel/SettingsError.h"
#include "OculantPlatform/Foundation/JSON.h"
#include "OculantServices/Feedback/FeedbackController.h"
#include "support/AppModelFixture.h"
#include "support/FakeFeedbackAdapters.h"

using namespace oculant;
using namespace oculant::test;

namespace {

struct SettingsFixture : ModelFixture {
    std::shared_ptr<AppModel> model;
    std::vector<ModelField> heard;

    SettingsFixture() {
        model = make();
        model->begin();
        executor.runPending();
        model->observe([this](ModelField field) { heard.push_back(field); });
    }
    int count(ModelField field) const { return static_cast<int>(std::count(heard.begin(), heard.end(), field)); }
    AppSettings stored() { return SettingsFile(state.path()).load().settings; }
};

AwakeShortcut key(std::int64_t code) { return AwakeShortcut{code, AwakeShortcut::commandModifier, "K"}; }

} // namespace

TEST(SettingsFeature, AnEqualValueIsWrittenWithoutNotifying) {
    SettingsFixture f;
    std::filesystem::remove(f.state / "settings.json");
    f.model->settingsChanges().applySettings(f.model->settings());
    EXPECT_TRUE(std::filesystem::exists(f.state / "settings.json"));
    EXPECT_EQ(f.count(ModelField::preferences), 0);
    EXPECT_GE(f.count(ModelField::change), 1); // the commit of the power refresh

    AppSettings changed = f.model->settings();
    changed.batteryFloor = 30;
    f.model->settingsChanges().applySettings(changed);
    EXPECT_EQ(f.count(ModelField::preferences), 1);
    EXPECT_EQ(f.stored().batteryFloor, 30);
}

TEST(SettingsFeature, RefusalsKeepTheValueInForce) {
    SettingsFixture f;
    AppSettings invalid = f.model->settings();
    invalid.driveAlive.volumes.resize(21);
    EXPECT_THROW(f.model->settingsChanges().applySettings(invalid), SettingsError);

    // The setter turns the refusal into the message.
    f.model->settingsChanges().setSettings(invalid);
    ASSERT_TRUE(f.model->message().has_value());
    EXPECT_EQ(f.model->message()->rfind("Couldn't save settings: ", 0), 0u);
    EXPECT_EQ(f.model->settings(), AppSettings{});
    EXPECT_EQ(f.stored(), AppSettings{});
}

// A failed save of the settings is said until a later save succeeds: a passing message (an
// installation's notice) takes its place for a while, and the failure is said again once that
// gives way; after the fault is mended and a save succeeds, nothing of it is said any more.
TEST(SettingsFeature, AFailedSaveIsSaidUntilASaveSucceeds) {
    SettingsFixture f;
    // settings.json that cannot be replaced: a folder in its place.
    std::filesystem::remove(f.state / "settings.json");
    std::filesystem::create_directory(f.state / "settings.json");
    AppSettings changed = f.model->settings();
    changed.batteryFloor = 30;
    f.model->settingsChanges().setSettings(changed);
    const auto failed = f.model->status().attention();
    ASSERT_TRUE(failed.has_value());
    EXPECT_TRUE(failed->starts_with("Couldn't save settings")) << *failed;
    EXPECT_TRUE(f.model->status().attentionNeedsUser());

    f.model->setNotice("Installed the command line tool at /tmp/oculant.");
    EXPECT_EQ(f.model->status().attention(), "Installed the command line tool at /tmp/oculant.");
    EXPECT_TRUE(f.model->status().attentionNeedsUser()) << "the failure lasts under the notice";
    f.model->holds().toggle(); // something happens after the notice
    EXPECT_EQ(f.model->status().attention(), failed);

    // Still failing: said again, in the words of the latest failure.
    f.model->settingsChanges().setSettings(changed);
    EXPECT_TRUE(f.model->status().attention().value_or("").starts_with("Couldn't save settings"));

    std::filesystem::remove(f.state / "settings.json");
    const int messagesBefore = f.count(ModelField::message);
    changed.batteryFloor = 40;
    f.model->settingsChanges().setSettings(changed);
    EXPECT_EQ(f.stored().batteryFloor, 40);
    EXPECT_EQ(f.model->message(), std::nullopt);
    EXPECT_EQ(f.model->status().attention(), std::nullopt);
    EXPECT_FALSE(f.model->status().attentionNeedsUser());
    EXPECT_GT(f.count(ModelField::message), messagesBefore) << "views hear that it is over";
}

TEST(SettingsFeature, PresetText) {
    struct Case {
        const char* text;
        std::optional<std::vector<int>> presets; // absent: refused
    };
    const Case cases[] = {
        {" 15 ,\t30, 60 ", std::vector<int>{15, 30, 60}},
        {"15, 15, 30", std::vector<int>{15, 30}},
        {"+60,-0010", std::nullopt},
        {"15,,30", std::nullopt},
        {"15, 30,", std::nullopt},
        {"", std::nullopt},
        {"0, 15", std::nullopt},
        {"10081", std::nullopt},
        {"1,2,3,4,5,6,7,8,9,10", std::vector<int>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10}},
        {"1,1,1,1,1,1,2,2,2,2,2", std::nullopt}, // eleven values, two distinct
        {"15\n", std::nullopt},
    };
    for (const auto& c : cases) {
        SettingsFixture f;
        const bool accepted = f.model->settingsChanges().applyPresets(c.text);
        EXPECT_EQ(accepted, c.presets.has_value()) << c.text;
        if (c.presets) {
            EXPECT_EQ(f.model->settings().presets, *c.presets) << c.text;
            EXPECT_EQ(f.stored().presets, *c.presets) << c.text;
        } else {
            EXPECT_EQ(f.model->message(), "Use up to 10 durations between 1 and 10080 minutes.") << c.text;
            EXPECT_EQ(f.model->settings().presets, AppSettings::defaultPresets()) << c.text;
        }
    }
    EXPECT_EQ(SettingsFeature::presetsText({15, 30, 60}), "15, 30, 60");
}

TEST(SettingsFeature, PresetsKeepOrResetTheDefaultDuration) {
    SettingsFixture f;
    AppSettings settings = f.model->settings();
    settings.defaultMinutes = 30;
    f.model->settingsChanges().applySettings(settings);
    ASSERT_TRUE(f.model->settingsChanges().applyPresets("15, 30, 60"));
    EXPECT_EQ(f.model->settings().defaultMinutes, 30);
    ASSERT_TRUE(f.model->settingsChanges().applyPresets("15, 60"));
    EXPECT_EQ(f.model->settings().defaultMinutes, 0);

    // A refusal, then a good text clears the refusal's message.
    EXPECT_FALSE(f.model->settingsChanges().applyPresets("x"));
    EXPECT_TRUE(f.model->settingsChanges().applyPresets("20"));
    EXPECT_FALSE(f.model->message().has_value());
}

TEST(SettingsFeature, PresetSaveFailureIsFlagged) {
    SettingsFixture f;
    // settings.json that cannot be replaced: a folder in its place.
    std::filesystem::remove(f.state / "settings.json");
    std::filesystem::create_directory(f.state / "settings.json");
    EXPECT_FALSE(f.model->settingsChanges().applyPresets("15"));
    ASSERT_TRUE(f.model->message().has_value());
    EXPECT_EQ(f.model->message()->rfind("Couldn't save settings: ", 0), 0u);
    EXPECT_TRUE(f.model->settingsChanges().messageIsPresetSaveError());
    std::filesystem::remove(f.state / "settings.json");
    EXPECT_TRUE(f.model->settingsChanges().applyPresets("15"));
    EXPECT_FALSE(f.model->message().has_value());
    EXPECT_FALSE(f.model->settingsChanges().messageIsPresetSaveError());
}

TEST(SettingsFeature, ShortcutAssignment) {
    SettingsFixture f;
    std::vector<ShortcutMap> registered;
    std::optional<std::string> refusal;
    f.asking->shortcuts = [&](const ShortcutMap& shortcuts) {
        registered.push_back(shortcuts);
        return refusal;
    };

    f.model->settingsChanges().assignShortcut(key(5), ShortcutAction::stop);
    EXPECT_EQ(f.model->settings().shortcuts.at(ShortcutAction::stop), key(5));
    EXPECT_EQ(f.stored().shortcuts.at(ShortcutAction::stop), key(5));
    ASSERT_EQ(registered.size(), 1u);

    // The shell refuses: the old shortcuts are on disk and in force again.
    refusal = "Another application uses ⌘K.";
    try {
        f.model->settingsChanges().assignShortcut(key(6), ShortcutAction::start15);
        ADD_FAILURE() << "assigned";
    } catch (const SettingsError& error) {
        EXPECT_STREQ(error.what(), "Another application uses ⌘K.");
    }
    EXPECT_FALSE(f.model->settings().shortcuts.contains(ShortcutAction::start15));
    EXPECT_FALSE(f.stored().shortcuts.contains(ShortcutAction::start15));
    EXPECT_EQ(f.stored().shortcuts.at(ShortcutAction::stop), key(5));

    // An invalid set is refused before anything is written or registered.
    refusal.reset();
    EXPECT_THROW(f.model->settingsChanges().assignShortcut(key(5), ShortcutAction::start60),
                 SettingsError); // same keys as stop
    EXPECT_EQ(registered.size(), 2u);

    // Clearing the only shortcuts leaves an empty set.
    f.model->settingsChanges().assignShortcut(std::nullopt, ShortcutAction::stop);
    f.model->settingsChanges().assignShortcut(std::nullopt, ShortcutAction::toggle);
    EXPECT_TRUE(f.stored().shortcuts.empty());

    f.heard.clear();
    f.model->settingsChanges().setShortcutRecording(true);
    EXPECT_TRUE(f.model->settingsChanges().shortcutRecording());
    EXPECT_EQ(f.count(ModelField::shortcutRecording), 1);
}

TEST(SettingsFeature, DriveAliveGrantRefresh) {
    SettingsFixture f;
    AppSettings settings = f.model->settings();
    DriveAliveVolume volume;
    volume.id = "volume-1";
    volume.name = "Backup";
    volume.path = "/media/backup";
    settings.driveAlive.volumes = {volume};
    f.model->settingsChanges().applySettings(settings);

    ASSERT_TRUE(f.driveAlive->grantRefreshed);
    f.driveAlive->grantRefreshed("unknown", {1, 2});
    EXPECT_FALSE(f.stored().driveAlive.volumes[0].grant.has_value());
    f.driveAlive->grantRefreshed("volume-1", {1, 2, 3});
    EXPECT_EQ(f.stored().driveAlive.volumes[0].grant, (std::vector<std::uint8_t>{1, 2, 3}));
    EXPECT_EQ(f.model->settings().driveAlive.volumes[0].grant, (std::vector<std::uint8_t>{1, 2, 3}));

    // The hook holds the model weakly.
    auto hook = f.driveAlive->grantRefreshed;
    f.model.reset();
    hook("volume-1", {9});
}

// The application's own drive-alive controller carries the model's grant handler from the
// model's creation on: a grant refreshed through it is stored with its volume.
TEST(SettingsFeature, TheDriveAliveControllerHandsARefreshedGrantToTheModel) {
    ModelFixture f;
    DriveAliveVolume volume;
    volume.id = "uuid:1234-ABCD";
    volume.name = "Backup";
    volume.path = "/media/backup";
    AppSettings settings;
    settings.driveAlive.volumes = {volume};
    f.saveSettings(settings);
    DriveAliveController* controller = nullptr;
    f.adjustServices = [&](AppServices& services) {
        auto made = std::make_unique<DriveAliveController>(f.executor);
        controller = made.get();
        services.driveAlive = std::move(made);
    };
    auto model = f.make();
    ASSERT_NE(controller, nullptr);
    ASSERT_TRUE(controller->grantRefreshed);

    controller->grantRefreshed("uuid:1234-ABCD", {7, 8, 9});
    EXPECT_EQ(model->settings().driveAlive.volumes[0].grant, (std::vector<std::uint8_t>{7, 8, 9}));
    EXPECT_EQ(SettingsFile(f.state.path()).load().settings.driveAlive.volumes[0].grant,
              (std::vector<std::uint8_t>{7, 8, 9}));
}

// A stored feedback or drive-alive section that its validation refuses loads as it was written.
// What uses it acts only on what is valid: drive alive writes to no volume, the feedback
// controller follows the defaults. The page shows the stored values and names the one refused.
// A change of another preference writes the section back unchanged; a change of the section
// itself is refused only for what it makes worse, and one that leaves it valid ends the refusal.
TEST(SettingsFeature, AStoredSectionOutOfRangeIsKeptAndWrittenBackUnchanged) {
    enum class Section { feedback, driveAlive };
    const auto volume = [](const std::string& id, DriveAliveMode mode) {
        return DriveAliveVolume{id, id, "/media/" + id, mode, std::nullopt};
    };
    DriveAliveVolume backup{"uuid:A", "Backup", "/media/Backup", DriveAliveMode::always,
                            std::vector<std::uint8_t>{1, 2, 3}};
    struct Case {
        const char* name;
        Section section;
        std::function<void(AppSettings&)> store;
        const char* named; // what the page's note says of the stored value
        std::function<void(AppSettings&)> correct;
    };
    const Case cases[] = {
        {"interval of 10 seconds", Section::driveAlive,
         [](AppSettings& s) { s.driveAlive.intervalSeconds = 10; }, "interval is 10 seconds",
         [](AppSettings& s) { s.driveAlive.intervalSeconds = 60; }},
        {"21 volumes", Section::driveAlive,
         [&](AppSettings& s) {
             for (int index = 1; index < 21; ++index)
                 s.driveAlive.volumes.push_back(volume("uuid:" + std::to_string(index), DriveAliveMode::always));
         },
         "settings select 21 volumes",
         [](AppSettings& s) { s.driveAlive = DriveAliveContent::selecting(s.driveAlive, s.driveAlive.volumes[3], false); }},
        {"a volume name of 256 characters", Section::driveAlive,
         [&](AppSettings& s) {
             s.driveAlive.volumes.push_back(volume("uuid:B", DriveAliveMode::inherit));
             s.driveAlive.volumes.back().name = std::string(256, 'n');
         },
         "volume number 2 isn't valid",
         [](AppSettings& s) { s.driveAlive = DriveAliveContent::selecting(s.driveAlive, s.driveAlive.volumes[1], false); }},
        {"reminder of 5000 minutes", Section::feedback,
         [](AppSettings& s) { s.feedback.reminderMinutes = 5000; }, "reminder is every 5000 minutes",
         [](AppSettings& s) { s.feedback.reminderMinutes = 0; }},
        {"custom start sound named with 201 characters", Section::feedback,
         [](AppSettings& s) { s.feedback.startChoice = FeedbackSound::custom(UUID::random(), std::string(201, 's')); },
         "start sound's name is empty or longer than 200 characters",
         [](AppSettings& s) { s.feedback.startChoice = FeedbackSound::awake(); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ModelFixture f;
        AppSettings stored;
        stored.feedback.notifications = true;
        stored.feedback.startSound = true;
        stored.driveAlive.enabled = true;
        stored.driveAlive.onlyWhileAwake = false;
        stored.driveAlive.volumes = {backup};
        c.store(stored);
        f.saveSettings(stored);
        const JSON storedJSON = parseJSON(readFile(f.state / "settings.json"));

        // The volumes drive alive writes to, in order; a write never ends.
        std::vector<std::string> pulsed;
        AppServices services = f.services();
        services.driveAlive = std::make_unique<DriveAliveController>(
            f.executor, [&] { return f.clock.uptime(); },
            [&](const DriveAliveVolume& written, DriveAliveController::PulseCompletion) {
                pulsed.push_back(written.id);
                return std::function<void()>([] {});
            },
            DriveAliveController::executorSchedule(f.executor));
        auto service = std::make_unique<FakeFeedbackService>(f.executor);
        auto sounds = std::make_unique<FakeFeedbackSounds>();
        FakeFeedbackService& notices = *service;
        FakeFeedbackSounds& played = *sounds;
        services.feedback = std::make_unique<FeedbackController>(f.executor, std::move(service), std::move(sounds));
        auto model = AppModel::create(std::move(services));
        model->begin();
        f.executor.runPending();

        // 1. The whole record is in force as it was stored.
        EXPECT_EQ(model->settings(), stored);
        EXPECT_FALSE(model->message().has_value()) << model->message().value_or("");

        // 2. Drive alive writes to no volume of a refused section; feedback follows the defaults
        // (no notice, no sound). The other section acts as stored.
        model->holds().start(600, false);
        f.executor.runPending();
        const bool driveAliveRefused = c.section == Section::driveAlive;
        EXPECT_EQ(pulsed.empty(), driveAliveRefused);
        EXPECT_EQ(notices.shown().empty(), !driveAliveRefused);
        EXPECT_EQ(std::count(played.calls.begin(), played.calls.end(), "play awake"), driveAliveRefused ? 1 : 0);

        // 3. The pages show the stored values, the volumes selected as stored, and name the value.
        const DriveAliveContent page = DriveAliveContent::make(DriveAliveContent::facts(*model));
        EXPECT_EQ(page.notMounted.size(), stored.driveAlive.volumes.size());
        EXPECT_TRUE(std::all_of(page.notMounted.begin(), page.notMounted.end(),
                                [](const DriveAliveContent::VolumeRow& row) { return row.selected; }));
        const auto note = driveAliveRefused ? page.invalidNote : NotificationsContent::refusedValueNote(model->settings().feedback);
        ASSERT_TRUE(note.has_value());
        EXPECT_NE(note->find(c.named), std::string::npos) << *note;
        EXPECT_FALSE((driveAliveRefused ? NotificationsContent::refusedValueNote(model->settings().feedback)
                                        : page.invalidNote)
                         .has_value());
        if (driveAliveRefused) {
            EXPECT_EQ(page.validation, stored.driveAlive.validationMessage());
        }

        // 4. Time format → End time saves, and the refused section goes back as it was stored.
        AppSettings changed = model->settings();
        changed.countdownFormat = CountdownFormat::endTime;
        model->settingsChanges().setSettings(changed);
        EXPECT_FALSE(model->message().has_value()) << model->message().value_or("");
        JSON written = parseJSON(readFile(f.state / "settings.json"));
        EXPECT_EQ(written["countdownFormat"], "endTime");
        EXPECT_EQ(written["driveAlive"], storedJSON["driveAlive"]);
        EXPECT_EQ(written["feedback"], storedJSON["feedback"]);

        // 5. Switching the refused section's feature off and on again saves, with the stored
        // fault written back as it was; a new value out of range is refused with its message.
        for (const bool on : {false, true}) {
            AppSettings touched = model->settings();
            (driveAliveRefused ? touched.driveAlive.enabled : touched.feedback.notifications) = on;
            model->settingsChanges().setSettings(touched);
            EXPECT_FALSE(model->message().has_value()) << model->message().value_or("");
            EXPECT_EQ(model->settings(), touched);
            EXPECT_EQ(SettingsFile(f.state.path()).load().settings, touched);
        }
        EXPECT_EQ(model->settings(), changed);
        AppSettings worse = model->settings();
        if (driveAliveRefused)
            worse.driveAlive.intervalSeconds = 5;
        else
            worse.feedback.reminderMinutes = 1441;
        model->settingsChanges().setSettings(worse);
        EXPECT_EQ(model->message(), "Couldn't save settings: " + std::string(driveAliveRefused
                                                                                ? DriveAliveSettings::intervalText
                                                                                : FeedbackSettings::reminderText));
        EXPECT_EQ(model->settings(), changed);
        written = parseJSON(readFile(f.state / "settings.json"));
        EXPECT_EQ(written["driveAlive"], storedJSON["driveAlive"]);
        EXPECT_EQ(written["feedback"], storedJSON["feedback"]);

        // 6. Correcting it saves, and drive alive writes again.
        AppSettings corrected = model->settings();
        c.correct(corrected);
        model->settingsChanges().setSettings(corrected);
        f.executor.runPending();
        EXPECT_EQ(SettingsFile(f.state.path()).load().settings, corrected);
        EXPECT_FALSE(DriveAliveContent::make(DriveAliveContent::facts(*model)).invalidNote.has_value());
        EXPECT_FALSE(NotificationsContent::refusedValueNote(model->settings().feedback).has_value());
        EXPECT_FALSE(pulsed.empty());
    }
}

TEST(SettingsFeature, RecoveryRefusesWritesUntilTheResetKeepsACopy) {
    ModelFixture f;
    writeFile(f.state / "settings.json", R"({"batteryFloor":"high"})");
    const auto written = modeOf(f.state / "settings.json");
    auto model = f.make();
    model->begin();
    ASSERT_TRUE(model->settingsRecoveryIssue().has_value());
    model->holds().start(600, false);
    EXPECT_TRUE(model->engine().holds().empty());

    try {
        model->settingsChanges().writeSettings(AppSettings(), false);
        FAIL() << "a write in recovery must be refused";
    } catch (const SettingsError& error) {
        EXPECT_STREQ(error.what(), "Recover unreadable settings in Settings before making changes.");
    }

    const auto copy = model->settingsChanges().resetUnreadableSettings();
    EXPECT_EQ(copy.parent_path(), f.state / "recovery");
    EXPECT_EQ(readFile(copy), R"({"batteryFloor":"high"})");
    EXPECT_EQ(modeOf(f.state / "recovery"), 0700u);
    EXPECT_EQ(modeOf(copy), written) << "the kept file is moved as it was";
    EXPECT_FALSE(model->settingsRecoveryIssue().has_value());
    EXPECT_FALSE(model->message().has_value());
    EXPECT_EQ(SettingsFile(f.state.path()).load().settings, AppSettings());
    EXPECT_TRUE(model->engine().automationPaused()); // the user resumes automation

    try {
        model->settingsChanges().resetUnreadableSettings();
        FAIL();
    } catch (const SettingsError& error) {
        EXPECT_STREQ(error.what(), "Settings don't need recovery.");
    }
    model->holds().start(600, false);
    EXPECT_EQ(model->engine().holds().size(), 1u);
}

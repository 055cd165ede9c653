#include "OculantModel/Features/HoldsFeature.h"
#include "OculantModel/Features/SettingsFeature.h"
#include "OculantServices/DriveAlive/DriveAliveController.h"
#include "OculantServices/DriveAlive/DriveAliveVolume.h"
#include "OculantModel/SettingsError.h"
#include "support/AppModelFixture.h"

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

// A stored section that its own validation would refuse on save is in force as its defaults,
// with a note on its page that names the stored value; a change of another preference saves,
// and with it the defaults, and the note goes.
TEST(SettingsFeature, AnOutOfRangeStoredSectionIsReplacedByItsDefaults) {
    DriveAliveVolume volume;
    volume.id = "uuid:A";
    volume.name = "Backup";
    volume.path = "/Volumes/Backup";
    struct Case {
        const char* name;
        SettingsSection section;
        std::function<void(AppSettings&)> store;
        const char* named; // what the note says of the stored value
    };
    const Case cases[] = {
        {"reminder above a day", SettingsSection::feedback,
         [](AppSettings& s) { s.feedback.reminderMinutes = 5000; }, "reminder interval of 5000 minutes"},
        {"negative reminder", SettingsSection::feedback,
         [](AppSettings& s) { s.feedback.reminderMinutes = -1; }, "reminder interval of -1 minutes"},
        {"unnamed custom sound", SettingsSection::feedback,
         [](AppSettings& s) { s.feedback.endChoice = FeedbackSound::custom(UUID::random(), ""); },
         "end sound has an empty name"},
        {"interval below 30 seconds", SettingsSection::driveAlive,
         [](AppSettings& s) { s.driveAlive.intervalSeconds = 10; }, "Drive Alive interval of 10 seconds"},
        {"21 volumes", SettingsSection::driveAlive,
         [&](AppSettings& s) {
             for (int index = 0; index < 21; ++index) {
                 s.driveAlive.volumes.push_back(volume);
                 s.driveAlive.volumes.back().id = "uuid:" + std::to_string(index);
             }
         },
         "list 21 volumes"},
        {"a volume twice", SettingsSection::driveAlive,
         [&](AppSettings& s) {
             s.driveAlive.volumes = {volume, volume};
         },
         "volume number 2 repeats"},
        {"a volume without a path", SettingsSection::driveAlive,
         [&](AppSettings& s) {
             s.driveAlive.volumes = {volume, volume};
             s.driveAlive.volumes[1].id = "uuid:B";
             s.driveAlive.volumes[1].path.clear();
         },
         "volume number 2 isn't valid"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ModelFixture fixture;
        AppSettings stored;
        stored.feedback.notifications = true;
        stored.driveAlive.enabled = true;
        c.store(stored);
        fixture.saveSettings(stored);
        auto model = fixture.make();
        model->begin();
        fixture.executor.runPending();

        // The section is in force as its defaults, the other stored values as they were.
        EXPECT_EQ(model->settings().feedback,
                  c.section == SettingsSection::feedback ? FeedbackSettings() : stored.feedback);
        EXPECT_EQ(model->settings().driveAlive,
                  c.section == SettingsSection::driveAlive ? DriveAliveSettings() : stored.driveAlive);
        const auto note = model->settingsChanges().replacedSectionNote(c.section);
        ASSERT_TRUE(note.has_value());
        EXPECT_NE(note->find(c.named), std::string::npos) << *note;
        const SettingsSection other =
            c.section == SettingsSection::feedback ? SettingsSection::driveAlive : SettingsSection::feedback;
        EXPECT_FALSE(model->settingsChanges().replacedSectionNote(other).has_value());

        // Time format → End time saves, and with it the section's defaults.
        AppSettings changed = model->settings();
        changed.countdownFormat = CountdownFormat::endTime;
        model->settingsChanges().setSettings(changed);
        EXPECT_FALSE(model->message().has_value()) << model->message().value_or("");
        EXPECT_EQ(model->settings().countdownFormat, CountdownFormat::endTime);
        const SettingsLoad reread = SettingsFile(fixture.state.path()).load();
        EXPECT_EQ(reread.settings, changed);
        EXPECT_TRUE(reread.replacedSections.empty());
        EXPECT_FALSE(model->settingsChanges().replacedSectionNote(c.section).has_value());
    }
}

TEST(SettingsFeature, RecoveryRefusesWritesUntilTheResetKeepsACopy) {
    ModelFixture f;
    writeFile(f.state / "settings.json", R"({"batteryFloor":"high"})");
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
    EXPECT_EQ(modeOf(copy), 0600u);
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

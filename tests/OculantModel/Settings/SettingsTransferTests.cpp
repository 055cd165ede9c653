/*
 * Tests the settings transfer helpers against a started model: exporting a profile snapshot to a
 * file, importing a file as a pending import, previewing how a profile differs from the current
 * settings, and applying a profile. Every test builds the model through the fixture, which begins
 * it and drains the executor before the static SettingsTransfer calls run. Results are read from
 * return values and from the model's message, which each call sets on failure. One fixture variant
 * plants an unreadable settings file first, so the model starts in settings recovery.
 */
#include "OculantModel/Features/SettingsFeature.h"
#include "OculantModel/ModelText.h"
#include "OculantModel/Settings/SettingsTransfer.h"
#include "support/AppModelFixture.h"

using namespace oculant;
using namespace oculant::test;

namespace {

// Holds a temporary folder for the exported and imported files, plus the model under test. The
// ModelFixture base supplies the state folder, the executor and make.
struct TransferFixture : ModelFixture {
    TempDir files;
    std::shared_ptr<AppModel> model;

    explicit TransferFixture(bool unreadableSettings = false) {
        if (unreadableSettings)
            writeFile(state / "settings.json", R"({"batteryFloor":"high"})");
        model = make();
        model->begin();
        // Runs the work that begin() queued, so the loaded settings and any recovery state are in
        // place before a test reads them.
        executor.runPending();
    }
};

} // namespace

TEST(SettingsTransfer, ExportReportsInTheMessage) {
    TransferFixture f;
    AppSettings settings = f.model->settings();
    settings.defaultMinutes = 60;
    f.model->settingsChanges().setSettings(settings);
    const SettingsProfile profile = SettingsTransfer::exportedProfile(*f.model);
    settings.defaultMinutes = 120; // a change after the click does not reach the export
    f.model->settingsChanges().setSettings(settings);

    SettingsTransfer::exportProfile(*f.model, profile, f.files / "Oculant Preferences.json");
    EXPECT_EQ(f.model->message(), "Preferences exported.");
    EXPECT_EQ(SettingsProfile::read(f.files / "Oculant Preferences.json").defaultMinutes, 60);

    // A destination folder that does not exist fails the export. The message names that folder,
    // and only its start is checked.
    SettingsTransfer::exportProfile(*f.model, profile, f.files / "missing" / "p.json");
    ASSERT_TRUE(f.model->message().has_value());
    EXPECT_TRUE(f.model->message()->starts_with("Couldn't export preferences: the file or its folder is missing (" +
                                                (f.files / "missing").string()))
        << *f.model->message();

    SettingsProfile invalid = profile;
    // Clearing the presets makes the profile fail validation, and the export reports that text
    // instead.
    invalid.presets.clear();
    SettingsTransfer::exportProfile(*f.model, invalid, f.files / "invalid.json");
    EXPECT_EQ(f.model->message(),
              "Couldn't export preferences: The preferences file contains invalid durations or appearance settings.");
}

TEST(SettingsTransfer, ImportGivesAFreshPendingImportOrTheMessage) {
    TransferFixture f;
    SettingsProfile(AppSettings{}).write(f.files / "p.json");
    // Clears any message left from startup, so the later check sees only what the two imports set.
    f.model->setMessage(std::nullopt);

    const auto first = SettingsTransfer::importProfile(*f.model, f.files / "p.json");
    const auto second = SettingsTransfer::importProfile(*f.model, f.files / "p.json");
    ASSERT_TRUE(first && second);
    EXPECT_EQ(first->profile, second->profile);
    // Two imports of one file return equal profiles with different ids.
    EXPECT_NE(first->id, second->id); // the same file presents the preview again
    EXPECT_FALSE(f.model->message().has_value());

    // One byte over maximumFileSize is enough for the import to refuse the file with the size
    // message.
    writeFile(f.files / "big.json", std::string(SettingsProfile::maximumFileSize + 1, ' '));
    EXPECT_FALSE(SettingsTransfer::importProfile(*f.model, f.files / "big.json"));
    EXPECT_EQ(f.model->message(), "Couldn't import preferences: Choose a regular preferences file smaller than 64 KB.");
    // A relative path is refused as not local, with its own message.
    EXPECT_FALSE(SettingsTransfer::importProfile(*f.model, "relative.json"));
    EXPECT_EQ(f.model->message(), "Couldn't import preferences: Choose a local preferences file.");
}

TEST(SettingsTransfer, PreviewFollowsTheSettingsAndApplies) {
    TransferFixture f;
    SettingsProfile profile{AppSettings{}};
    profile.countdown = true;
    // Against default settings only the countdown differs, so the preview lists one change: its
    // title, the current text and the profile's text.
    EXPECT_EQ(SettingsTransfer::previewChanges(*f.model, profile),
              (std::vector<SettingsProfile::Change>{{"Show countdown", "Off", "On"}}));

    AppSettings settings = f.model->settings();
    settings.countdown = true; // changed elsewhere while the preview is open
    f.model->settingsChanges().setSettings(settings);
    // The preview compares against the settings at call time, so once they match the profile, the
    // same profile previews nothing.
    EXPECT_TRUE(SettingsTransfer::previewChanges(*f.model, profile).empty());

    profile.motion = Motion::off;
    // A nullopt result means the apply went through, and the profile's motion then shows in the
    // model's settings.
    EXPECT_EQ(SettingsTransfer::apply(*f.model, profile), std::nullopt);
    EXPECT_EQ(f.model->settings().motion, Motion::off);
    EXPECT_TRUE(SettingsTransfer::importEnabled(*f.model));
}

TEST(SettingsTransfer, RecoveryDisablesImportAndRefusesApplying) {
    TransferFixture f(true);
    EXPECT_FALSE(SettingsTransfer::importEnabled(*f.model));
    // In recovery, apply returns the recovery text instead of applying the profile, and
    // importEnabled is false.
    const auto issue = SettingsTransfer::apply(*f.model, SettingsProfile(AppSettings{}));
    EXPECT_EQ(issue, std::string(ModelText::settingsRecovery));
}

/*
 * Tests that applying a settings profile goes through the model's settings change path. A valid
 * profile is merged into the saved settings, written to the settings file and announced once as a
 * preferences change. A refusal leaves both the settings in force and the stored file as they
 * were.
 */
#include "OculantModel/Features/SettingsFeature.h"
#include "OculantModel/ModelText.h"
#include "OculantModel/Settings/SettingsProfile.h"
#include "support/AppModelFixture.h"

using namespace oculant;
using namespace oculant::test;

namespace {

// Builds a profile on default settings with the can glyph, presets 60 and 15 and a default of 15
// minutes; the presets are given out of order, and the applied settings are expected to hold them
// as 15, 60.
SettingsProfile canProfile() {
    SettingsProfile profile{AppSettings{}};
    profile.glyph = Glyph::can;
    profile.presets = {60, 15};
    profile.defaultMinutes = 15;
    return profile;
}

} // namespace

TEST(SettingsFeatureProfile, AppliesThroughTheChangePathAndAnnounces) {
    ModelFixture f;
    AppSettings saved;
    saved.useCustomGlyph = true;
    saved.customGlyph = CustomGlyph{UUID::random(), "Mine"};
    saved.batteryFloor = 30;
    f.saveSettings(saved);
    auto model = f.make();
    model->begin();
    f.executor.runPending();
    std::vector<ModelField> heard;
    model->observe([&](ModelField field) { heard.push_back(field); });

    model->settingsChanges().applySettingsProfile(canProfile());

    // The expected record comes from the profile's own applying over the saved settings, so the
    // checks below pin what the profile must replace (custom glyph use turned off) and what it
    // must keep (the custom glyph and the battery floor of 30).
    const AppSettings expected = canProfile().applying(saved);
    EXPECT_EQ(model->settings(), expected);
    EXPECT_EQ(SettingsFile(f.state.path()).load().settings, expected);
    EXPECT_FALSE(model->settings().useCustomGlyph);
    EXPECT_EQ(model->settings().presets, (std::vector<int>{15, 60}));
    EXPECT_EQ(model->settings().customGlyph, saved.customGlyph);
    EXPECT_EQ(model->settings().batteryFloor, 30);
    // Exactly one preferences notification, while the change field may be heard more than once.
    EXPECT_EQ(std::count(heard.begin(), heard.end(), ModelField::preferences), 1);
    EXPECT_GE(std::count(heard.begin(), heard.end(), ModelField::change), 1);
}

TEST(SettingsFeatureProfile, RefusalsLeaveTheSettings) {
    struct Case {
        const char* name;
        bool unreadableSettings;
        SettingsProfile profile;
        std::string expected;
    };
    SettingsProfile invalid = canProfile();
    // An unknown dock mode makes the profile invalid; its refusal message is the one compared
    // below.
    invalid.dockMode = "sometimes";
    const Case cases[] = {
        {"settings recovery", true, canProfile(), std::string(ModelText::settingsRecovery)},
        {"invalid profile", false, invalid,
         "The preferences file contains invalid durations or appearance settings."},
    };
    for (const Case& c : cases) {
        ModelFixture f;
        if (c.unreadableSettings)
            writeFile(f.state / "settings.json", R"({"batteryFloor":"high"})");
        auto model = f.make();
        model->begin();
        f.executor.runPending();
        // Reads the file's raw text, or "none" when it doesn't exist, so a refusal that creates or
        // rewrites the file is caught byte for byte.
        const auto stored = [&] {
            return std::filesystem::exists(f.state / "settings.json") ? readFile(f.state / "settings.json") : "none";
        };
        const std::string before = stored();
        const AppSettings inForce = model->settings();
        try {
            model->settingsChanges().applySettingsProfile(c.profile);
            ADD_FAILURE() << c.name << ": applied";
        } catch (const std::exception& error) {
            EXPECT_EQ(error.what(), c.expected) << c.name;
        }
        EXPECT_EQ(model->settings(), inForce) << c.name;
        EXPECT_EQ(stored(), before) << c.name;
    }
}

/*
 * Checks the keep-awake page. KeepAwakeContent::durationItems builds the default-duration picker
 * from the preset list, and PresetField is the text field that edits that list through the model.
 * PresetFixture makes a model, begins it and shows the field. store then writes presets straight
 * into the settings and calls follow, so the field can take up changes made elsewhere. The field
 * tests cover parsing on commit, the refusal message, and how focus decides whether typed text or
 * a stored change wins.
 */
#include "OculantModel/Features/SettingsFeature.h"
#include "OculantModel/Settings/KeepAwakeContent.h"
#include "support/AppModelFixture.h"

#include <gtest/gtest.h>

using namespace oculant;
using namespace oculant::test;

namespace {

// This one refusal message is expected for every rejected entry, whatever the fault.
const std::string refused = "Use up to 10 durations between 1 and 10080 minutes.";

// Member order matters: f must exist before model is made from it. begin and shown run in the
// constructor, so each test starts with a live field.
struct PresetFixture {
    ModelFixture f;
    std::shared_ptr<AppModel> model = f.make();
    PresetField field;
    PresetFixture() {
        model->begin();
        field.shown(*model);
    }
    // This goes around the field, as another part of the app would, and then lets the field follow
    // the new settings.
    void store(std::vector<int> presets) {
        AppSettings settings = model->settings();
        settings.presets = std::move(presets);
        model->settingsChanges().setSettings(settings);
        field.follow(*model);
    }
};

} // namespace

// A stored default that no preset offers (a settings file or an imported profile) is shown as
// one more entry, in order among the presets, so the picker is never blank.
TEST(KeepAwakeContent, AStoredDefaultOutsideThePresetsIsAnEntryOfItsOwn) {
    using Titles = std::vector<std::string>;
    struct Case {
        std::vector<int> presets;
        int current;
        Titles titles;
        std::size_t selected;
    };
    // 0 means indefinite and is always the first entry. A current default missing from the presets
    // is inserted in numeric order, and the selected index counts the Indefinitely entry: for
    // example, 20 with {15, 30} sits at index 2.
    const Case cases[] = {
        {{15, 30}, 0, {"Indefinitely", "15 minutes", "30 minutes"}, 0},
        {{15, 30}, 30, {"Indefinitely", "15 minutes", "30 minutes"}, 2},
        {{15, 30}, 45, {"Indefinitely", "15 minutes", "30 minutes", "45 minutes"}, 3},
        {{15, 30}, 20, {"Indefinitely", "15 minutes", "20 minutes", "30 minutes"}, 2},
        {{15, 30}, 5, {"Indefinitely", "5 minutes", "15 minutes", "30 minutes"}, 1},
        {{60}, 1, {"Indefinitely", "1 minutes", "60 minutes"}, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.current);
        const auto items = KeepAwakeContent::durationItems(c.presets, c.current);
        EXPECT_EQ(pickerTitles(items), c.titles);
        EXPECT_EQ(pickerIndex(items, c.current), c.selected);
    }
}

TEST(KeepAwakeContent, PickerItems) {
    // No singular form is used, so 1 shows as "1 minutes".
    EXPECT_EQ(pickerTitles(KeepAwakeContent::durationItems({1, 15, 30}, 0)),
              (std::vector<std::string>{"Indefinitely", "1 minutes", "15 minutes", "30 minutes"}));
}

TEST(PresetField, ReturnSavesNormalisedOrKeepsTheTypedText) {
    struct Case {
        const char* typed;
        bool saved;
        const char* shown;
    };
    // Accepted text is sorted and deduplicated, and it may contain spaces and a leading plus sign.
    // Empty items, words, more than ten values, empty text, zero and negative values are refused,
    // and the field keeps the text as typed.
    const Case cases[] = {
        {"30, 15, 30", true, "15, 30"},
        {" 60 ,+5", true, "5, 60"},
        {"15,,30", false, "15,,30"},
        {"15, , 30", false, "15, , 30"},
        {"15,", false, "15,"},
        {"ten", false, "ten"},
        {"1,2,3,4,5,6,7,8,9,10,11", false, "1,2,3,4,5,6,7,8,9,10,11"},
        {"", false, ""},
        {"0", false, "0"},
        {"-5", false, "-5"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        PresetFixture p;
        const auto before = p.model->settings().presets;
        p.field.edit(c.typed);
        EXPECT_EQ(p.field.commit(*p.model), c.saved);
        EXPECT_EQ(p.field.text(), c.shown);
        // A refusal leaves the stored presets untouched and sets the model's message, while a save
        // clears that message.
        if (!c.saved) {
            EXPECT_EQ(p.model->settings().presets, before);
            EXPECT_EQ(p.model->message(), refused);
        } else {
            EXPECT_EQ(p.model->message(), std::nullopt);
        }
    }
}

TEST(PresetField, FocusAndOutsideChanges) {
    PresetFixture p;
    // This is the fixture's default preset list.
    EXPECT_EQ(p.field.text(), "15, 30, 60, 120, 240, 480");

    // Not focused: a change made elsewhere shows at once.
    p.store({10, 20});
    EXPECT_EQ(p.field.text(), "10, 20");

    // Typed text is never overwritten while focused, and leaving saves it.
    p.field.setFocused(true, *p.model);
    p.field.edit("45");
    p.store({5});
    EXPECT_EQ(p.field.text(), "45");
    // Losing focus commits the typed text.
    p.field.setFocused(false, *p.model);
    EXPECT_EQ(p.model->settings().presets, (std::vector<int>{45}));

    // Leaving with unchanged text clears an earlier refusal instead of saving.
    p.field.setFocused(true, *p.model);
    p.field.edit("nope");
    EXPECT_FALSE(p.field.commit(*p.model));
    // Typing the saved text back leaves nothing to save, yet leaving still clears the refusal that
    // commit set above.
    p.field.edit("45");
    p.field.setFocused(false, *p.model);
    EXPECT_EQ(p.model->message(), std::nullopt);

    // Focus without typing, then a change elsewhere: leaving takes the new list rather than
    // writing the old text back.
    p.field.setFocused(true, *p.model);
    p.store({90});
    // While the field is focused it still shows its old text, even though the stored list changed.
    EXPECT_EQ(p.field.text(), "45");
    // With focus but no edit, leaving takes the stored list instead of writing the stale 45 back.
    p.field.setFocused(false, *p.model);
    EXPECT_EQ(p.model->settings().presets, (std::vector<int>{90}));
    EXPECT_EQ(p.field.text(), "90");
}

TEST(PresetField, SavingPresetsWithoutTheDefaultMakesItIndefinite) {
    PresetFixture p;
    AppSettings settings = p.model->settings();
    settings.presets = {45, 90};
    // The default of 45 is not in the new presets, so the commit resets defaultMinutes to 0, the
    // indefinite entry.
    settings.defaultMinutes = 45;
    p.model->settingsChanges().setSettings(settings);
    p.field.edit("30, 90");
    ASSERT_TRUE(p.field.commit(*p.model));
    EXPECT_EQ(p.model->settings().defaultMinutes, 0);
}

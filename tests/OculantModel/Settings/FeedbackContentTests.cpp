/*
 * Checks FeedbackContent's mappings from notification permission, reminder minutes, sounds and
 * cues to the texts, enabled flags and picker items of a feedback settings page. Each function is
 * called directly with plain values, and its result is compared to fixed strings, flags or picker
 * titles and indexes.
 */
#include "OculantModel/Settings/FeedbackContent.h"

#include <gtest/gtest.h>

using namespace oculant;

TEST(FeedbackContent, PermissionDetailAndTestNotice) {
    struct Case {
        FeedbackAuthorization permission;
        const char* detail;
        bool testWhenOn;
    };
    // Only allowed permits the test notice. Unknown, not determined, denied and unavailable each
    // have their own detail but block the test.
    const Case cases[] = {
        {FeedbackAuthorization::unknown, "Not checked", false},
        {FeedbackAuthorization::notDetermined, "Not requested", false},
        {FeedbackAuthorization::denied, "Disabled in macOS notification settings", false},
        {FeedbackAuthorization::allowed, "Allowed by macOS", true},
        {FeedbackAuthorization::unavailable, "Available in the installed Oculant app", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.detail);
        EXPECT_EQ(FeedbackContent::permissionDetail(c.permission), c.detail);
        EXPECT_EQ(FeedbackContent::testNoticeEnabled(true, c.permission), c.testWhenOn);
        // With notifications off there is nothing to test, whatever the permission.
        EXPECT_FALSE(FeedbackContent::testNoticeEnabled(false, c.permission));
    }
}

TEST(FeedbackContent, ReminderLabels) {
    // Zero minutes reads "Off". Any other count is shown as given, with no unit change even at
    // 1440 minutes.
    const std::pair<std::int64_t, const char*> cases[] = {{0, "Off"}, {1, "Every 1 min"}, {1440, "Every 1440 min"}};
    for (const auto& [minutes, label] : cases)
        EXPECT_EQ(FeedbackContent::reminderLabel(minutes), label);
}

TEST(FeedbackContent, SoundPickerAndNames) {
    using Titles = std::vector<std::string>;
    // The picker always starts with the three built-in sounds. Rest sits at index 1.
    const auto builtIn = FeedbackContent::soundItems(FeedbackSound::rest());
    EXPECT_EQ(pickerTitles(builtIn), (Titles{"Awake", "Rest", "A little longer"}));
    EXPECT_EQ(pickerIndex(builtIn, FeedbackSound::rest()), 1u);

    // A name with markup and an ampersand is kept verbatim as the picker title, not escaped or
    // stripped.
    const FeedbackSound imported = FeedbackSound::custom(UUID::random(), "<b>Chime</b> & bell");
    const auto withImported = FeedbackContent::soundItems(imported);
    EXPECT_EQ(pickerTitles(withImported), (Titles{"Awake", "Rest", "A little longer", "<b>Chime</b> & bell"}));
    // An imported sound is added as a fourth item, selected at index 3.
    EXPECT_EQ(pickerIndex(withImported, imported), 3u);

    // Each cue gets its own names for the switch, picker, import and preview controls.
    EXPECT_EQ(FeedbackContent::switchName(FeedbackCue::start), "Play on start");
    EXPECT_EQ(FeedbackContent::pickerName(FeedbackCue::end), "End sound");
    EXPECT_EQ(FeedbackContent::importName(FeedbackCue::end), "Import end sound");
    EXPECT_EQ(FeedbackContent::previewName(FeedbackCue::extend), "Preview extend sound");
}

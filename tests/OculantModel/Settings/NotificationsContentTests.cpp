#include "OculantModel/Settings/NotificationsContent.h"

#include <gtest/gtest.h>

using namespace oculant;

TEST(NotificationsContent, PermissionDetailAndTestNotice) {
    struct Case {
        FeedbackAuthorization permission;
        const char* detail;
        bool testWhenOn;
    };
    const Case cases[] = {
        {FeedbackAuthorization::unknown, "Not checked", false},
        {FeedbackAuthorization::notDetermined, "Not requested", false},
        {FeedbackAuthorization::denied, "No notification server answers on the session bus.", false},
        {FeedbackAuthorization::allowed, "A notification server answers on the session bus.", true},
        {FeedbackAuthorization::unavailable, "Available in the installed Oculant app", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.detail);
        EXPECT_EQ(NotificationsContent::permissionDetail(c.permission), c.detail);
        EXPECT_EQ(NotificationsContent::testNoticeEnabled(true, c.permission), c.testWhenOn);
        // With notifications off there is nothing to test, whatever the permission.
        EXPECT_FALSE(NotificationsContent::testNoticeEnabled(false, c.permission));
    }
}

TEST(NotificationsContent, ReminderLabels) {
    const std::pair<std::int64_t, const char*> cases[] = {{0, "Off"}, {1, "Every 1 min"}, {1440, "Every 1440 min"}};
    for (const auto& [minutes, label] : cases)
        EXPECT_EQ(NotificationsContent::reminderLabel(minutes), label);
}

TEST(NotificationsContent, SoundPickerAndNames) {
    using Titles = std::vector<std::string>;
    const auto builtIn = NotificationsContent::soundItems(FeedbackSound::rest());
    EXPECT_EQ(pickerTitles(builtIn), (Titles{"Awake", "Rest", "A little longer"}));
    EXPECT_EQ(pickerIndex(builtIn, FeedbackSound::rest()), 1u);

    const FeedbackSound imported = FeedbackSound::custom(UUID::random(), "<b>Chime</b> & bell");
    const auto withImported = NotificationsContent::soundItems(imported);
    EXPECT_EQ(pickerTitles(withImported), (Titles{"Awake", "Rest", "A little longer", "<b>Chime</b> & bell"}));
    EXPECT_EQ(pickerIndex(withImported, imported), 3u);

    EXPECT_EQ(NotificationsContent::switchName(FeedbackCue::start), "Play on start");
    EXPECT_EQ(NotificationsContent::pickerName(FeedbackCue::end), "End sound");
    EXPECT_EQ(NotificationsContent::importName(FeedbackCue::end), "Import end sound");
    EXPECT_EQ(NotificationsContent::previewName(FeedbackCue::extend), "Preview extend sound");
}

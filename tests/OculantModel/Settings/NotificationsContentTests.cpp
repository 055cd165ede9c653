/*
 * Checks NotificationsContent, the text of the notifications settings page. It maps a
 * FeedbackAuthorization to the permission line and to whether a test notice may be sent, labels
 * reminder intervals, and builds the sound pickers and control names for each cue. It also writes
 * two notes: one naming every stored value that validation refuses, and one for an imported sound
 * whose file is missing.
 */
#include "OculantModel/Settings/NotificationsContent.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>

using namespace oculant;

TEST(NotificationsContent, PermissionDetailAndTestNotice) {
    struct Case {
        FeedbackAuthorization permission;
        const char* detail;
        bool testWhenOn;
    };
    // Only allowed permits a test notice. The denied and allowed lines describe whether a
    // notification server answers on the session bus.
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
    // 0 means Off. Any other count is shown in minutes, even 1440, with no conversion to hours.
    const std::pair<std::int64_t, const char*> cases[] = {{0, "Off"}, {1, "Every 1 min"}, {1440, "Every 1440 min"}};
    for (const auto& [minutes, label] : cases)
        EXPECT_EQ(NotificationsContent::reminderLabel(minutes), label);
}

// The page's note names every stored value the validation refuses; a valid record has none.
TEST(NotificationsContent, TheInvalidNoteNamesEveryRefusedValue) {
    // Each fixed sentence ends with "The saved " so the detail can follow it. The ending is
    // singular for one fault and plural for several.
    const std::string reminder = "Choose reminders from 1 minute to 24 hours, or Off. The saved ";
    const std::string sound = "The custom sound name is invalid. The saved ";
    const std::string consequence = ", so notifications and sounds follow their defaults until you correct it.";
    const std::string consequences = ", so notifications and sounds follow their defaults until you correct them.";
    // An empty name and a name of 201 characters fall just outside the 1 to 200 characters the
    // expected text allows.
    const FeedbackSound unnamed = FeedbackSound::custom(UUID::random(), "");
    const FeedbackSound longName = FeedbackSound::custom(UUID::random(), std::string(201, 's'));
    struct Case {
        const char* name;
        std::function<void(FeedbackSettings&)> edit;
        std::optional<std::string> note;
    };
    // 1440 minutes is still valid, while 5000 and -1 are refused. With several faults, the general
    // sentences come first, then one sentence names each fault in the order reminder, start, end,
    // extend.
    const Case cases[] = {
        {"valid", [](FeedbackSettings& s) { s.reminderMinutes = 1440; }, std::nullopt},
        {"reminder of 5000 minutes", [](FeedbackSettings& s) { s.reminderMinutes = 5000; },
         reminder + "reminder is every 5000 minutes" + consequence},
        {"reminder of -1 minute, with an unnamed sound too",
         [&](FeedbackSettings& s) {
             // -1 is shown as it stands, as "every -1 minutes".
             s.reminderMinutes = -1;
             s.startChoice = unnamed;
         },
         "Choose reminders from 1 minute to 24 hours, or Off. The custom sound name is invalid. The saved reminder "
         "is every -1 minutes and the saved start sound's name is empty or longer than 200 characters" +
             consequences},
        {"reminder of 5000 minutes, end and extend sounds at fault",
         [&](FeedbackSettings& s) {
             s.reminderMinutes = 5000;
             s.endChoice = unnamed;
             s.extendChoice = longName;
         },
         "Choose reminders from 1 minute to 24 hours, or Off. The custom sound name is invalid. The saved reminder "
         "is every 5000 minutes, the saved end sound's name is empty or longer than 200 characters and the saved "
         "extend sound's name is empty or longer than 200 characters" +
             consequences},
        {"unnamed end sound", [&](FeedbackSettings& s) { s.endChoice = unnamed; },
         sound + "end sound's name is empty or longer than 200 characters" + consequence},
        {"extend sound named with 201 characters", [&](FeedbackSettings& s) { s.extendChoice = longName; },
         sound + "extend sound's name is empty or longer than 200 characters" + consequence},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FeedbackSettings settings;
        // Each case edits default settings, so only the fields it names are at fault.
        c.edit(settings);
        EXPECT_EQ(NotificationsContent::refusedValueNote(settings), c.note);
    }
}

TEST(NotificationsContent, SoundPickerAndNames) {
    using Titles = std::vector<std::string>;
    // Built-in sounds give exactly three entries, and rest selects index 1.
    const auto builtIn = NotificationsContent::soundItems(FeedbackSound::rest());
    EXPECT_EQ(pickerTitles(builtIn), (Titles{"Awake", "Rest", "A little longer"}));
    EXPECT_EQ(pickerIndex(builtIn, FeedbackSound::rest()), 1u);

    // Markup in an imported name is shown as literal text, added as a fourth entry.
    const FeedbackSound imported = FeedbackSound::custom(UUID::random(), "<b>Chime</b> & bell");
    const auto withImported = NotificationsContent::soundItems(imported);
    EXPECT_EQ(pickerTitles(withImported), (Titles{"Awake", "Rest", "A little longer", "<b>Chime</b> & bell"}));
    EXPECT_EQ(pickerIndex(withImported, imported), 3u);

    // A stored name never leaves the entry blank, nor breaks or turns its line.
    EXPECT_EQ(pickerTitles(NotificationsContent::soundItems(FeedbackSound::custom(UUID::random(), ""))).back(),
              "Custom sound");
    // The line break and the direction override go through the same inert mapping that hold labels
    // use.
    EXPECT_EQ(pickerTitles(NotificationsContent::soundItems(FeedbackSound::custom(UUID::random(), "a\nb\u202E")))
                  .back(),
              "a\u240Ab\uFFFD");

    EXPECT_EQ(NotificationsContent::switchName(FeedbackCue::start), "Play on start");
    EXPECT_EQ(NotificationsContent::pickerName(FeedbackCue::end), "End sound");
    EXPECT_EQ(NotificationsContent::importName(FeedbackCue::end), "Import end sound");
    EXPECT_EQ(NotificationsContent::previewName(FeedbackCue::extend), "Preview extend sound");
}

TEST(NotificationsContent, AMissingImportedSoundIsNamedByItsCue) {
    const FeedbackSound named = FeedbackSound::custom(UUID::random(), "Chime.wav");
    const FeedbackSound unnamed = FeedbackSound::custom(UUID::random(), "");
    const struct {
        FeedbackCue cue;
        FeedbackSound choice;
        bool missing;
        std::optional<std::string> note;
    } cases[] = {
        {FeedbackCue::start, named, true,
         "The start sound \u201CChime.wav\u201D is missing. Import it again or choose another sound."},
        {FeedbackCue::extend, unnamed, true, "The extend sound is missing. Import it again or choose another sound."},
        {FeedbackCue::end, named, false, std::nullopt},
        {FeedbackCue::end, FeedbackSound::rest(), true, std::nullopt},
    };
    // A missing built-in sound gives no note, and neither does an imported sound that is present.
    // An unnamed import is named only by its cue.
    for (const auto& c : cases)
        EXPECT_EQ(NotificationsContent::missingSoundNote(c.cue, c.choice, c.missing), c.note) << c.choice.name;
}

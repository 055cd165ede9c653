/*
 * Tests the Notifications page: the notification switch that goes through a permission request,
 * the reminder stepper, the per-cue sound pickers and their imports, notes for missing, refused or
 * unplayable sounds, and notes for stored values that are out of range. The fixture's fake
 * feedback service (w.f.feedback) is scripted with permission answers and problem texts and
 * records each call by name. Helpers import an end sound through the fake picker and read the
 * detail line of a control's row. Several tests also check where a note sits relative to its
 * control and that nothing moves when the note clears.
 */
#include "OculantUI/Settings/NotificationsPage.h"
#include "OculantUI/Settings/SettingsRow.h"
#include "OculantUI/Typography/FontRegistry.h"
#include "SettingsPageTesting.h"
#include "support/AppPalette.h"
#include "support/FakeFilePicker.h"
#include "support/WaveFiles.h"

#include <QPushButton>
#include <QComboBox>
#include <QSpinBox>
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <optional>

using namespace oculant;
using namespace oculant::test;

namespace {

// Imports `file` for the end cue through the page and the picker, to the end.
void importEndSound(SettingsWindowFixture& w, const std::filesystem::path& file) {
    // The picker is answered after the click has reached it; pending work then runs, with Qt
    // events processed, until the page reports it is no longer importing.
    w.find<QPushButton>(QStringLiteral("feedbackImport-End"))->click();
    w.settle();
    w.filePicker->answer(file);
    ASSERT_TRUE(w.f.executor.runPendingUntil([&] {
        QApplication::processEvents();
        return !w.find<NotificationsPage>(QStringLiteral("feedbackPage"))->importing();
    }));
    w.settle();
}

// The detail line of the row that holds `control`.
std::string rowDetail(QWidget* control) {
    // Walks up from the control to the nearest SettingsRow. It returns an empty string for a row
    // with no detail label and "(no row)" when no row holds the control, so a failed match shows
    // which case it was.
    for (QWidget* at = control; at; at = at->parentWidget())
        if (auto* row = qobject_cast<SettingsRow*>(at))
            return row->detailLabel() ? row->detailLabel()->text().toStdString() : std::string();
    return "(no row)";
}

std::filesystem::path chime(const std::filesystem::path& directory) {
    // The name has a space and an ampersand, so the picker must show it as stored; half a second
    // of silence makes a playable WAV.
    const auto path = directory / "Chime & bell.wav";
    writeFile(path, WaveFile::silence(0.5));
    return path;
}

} // namespace

TEST(NotificationsPage, TheNotificationSwitchGoesThroughThePermission) {
    SettingsWindowFixture w(onboarded);
    // Permission will be refused, the state reads denied, and the problem text is what the page
    // should show.
    w.f.feedback->permissionAnswer = false;
    w.f.feedback->permissionState = FeedbackAuthorization::denied;
    w.f.feedback->notificationProblem = "Notifications are turned off for Oculant.";
    openPage(w, SettingsPage::notifications);
    auto* show = w.find<QCheckBox>(QStringLiteral("feedbackShowNotifications"));
    ASSERT_NE(show, nullptr);
    // The click asks for permission; the refusal leaves the switch unchecked, stores nothing,
    // shows the problem and keeps the test button disabled.
    show->click();
    w.settle();
    EXPECT_FALSE(show->isChecked());
    EXPECT_FALSE(storedSettings(w).feedback.notifications);
    EXPECT_EQ(w.find<QLabel>(QStringLiteral("feedbackIssue"))->text().toStdString(),
              "Notifications are turned off for Oculant.");
    EXPECT_FALSE(w.find<QPushButton>(QStringLiteral("feedbackTestNotification"))->isEnabled());
    // No server on the session bus is what a refusal means here; the line says so.
    EXPECT_EQ(rowDetail(show), "No notification server answers on the session bus.");

    // Permission is now granted and the problem is cleared, so the next click checks the switch,
    // stores it, and enables the test button.
    w.f.feedback->permissionAnswer = true;
    w.f.feedback->permissionState = FeedbackAuthorization::allowed;
    w.f.feedback->notificationProblem.reset();
    show->click();
    w.settle();
    EXPECT_TRUE(show->isChecked());
    EXPECT_TRUE(storedSettings(w).feedback.notifications);
    EXPECT_EQ(rowDetail(show), "A notification server answers on the session bus.");
    auto* test = w.find<QPushButton>(QStringLiteral("feedbackTestNotification"));
    EXPECT_TRUE(test->isEnabled());
    test->click();
    // The test button calls sendTestNotice on the fake.
    EXPECT_EQ(w.f.feedback->calls.back(), "sendTestNotice");

    // Turning the switch off stores false and disables the test button again.
    show->click();
    w.settle();
    EXPECT_FALSE(storedSettings(w).feedback.notifications);
    EXPECT_FALSE(test->isEnabled());
}

TEST(NotificationsPage, ReminderStepsBetweenOffAnd1440) {
    SettingsWindowFixture w(onboarded);
    openPage(w, SettingsPage::notifications);
    auto* reminder = w.find<QSpinBox>(QStringLiteral("feedbackReminder"));
    ASSERT_NE(reminder, nullptr);
    // 0 is shown as "Off" and is the minimum, so stepping down from it stays at 0.
    EXPECT_EQ(reminder->text().toStdString(), "Off");
    reminder->stepDown();
    EXPECT_EQ(reminder->value(), 0);
    reminder->stepUp();
    w.settle();
    EXPECT_EQ(storedSettings(w).feedback.reminderMinutes, 1);
    EXPECT_EQ(reminder->text().toStdString(), "Every 1 min");
    // 1440 is the maximum: a step up from it stays at 1440 and still saves that value.
    reminder->setValue(1440);
    reminder->stepUp();
    w.settle();
    EXPECT_EQ(storedSettings(w).feedback.reminderMinutes, 1440);
    EXPECT_EQ(reminder->text().toStdString(), "Every 1440 min");
}

TEST(NotificationsPage, AnImportedSoundIsAFourthEntryUntilABuiltInOneIsChosen) {
    SettingsWindowFixture w(onboarded);
    openPage(w, SettingsPage::notifications);
    auto* picker = w.find<QComboBox>(QStringLiteral("feedbackSound-End"));
    ASSERT_NE(picker, nullptr);
    EXPECT_EQ(entries(picker), (std::vector<std::string>{"Awake", "Rest", "A little longer"}));

    TempDir files;
    // An import selects the new sound as a fourth entry, at index 3, and saves its file as
    // sounds/<id>.sound.
    importEndSound(w, chime(files.path()));
    const FeedbackSound chosen = storedSettings(w).feedback.endChoice;
    ASSERT_TRUE(chosen.isCustom());
    EXPECT_EQ(entries(picker), (std::vector<std::string>{"Awake", "Rest", "A little longer", "Chime & bell.wav"}));
    EXPECT_EQ(picker->currentIndex(), 3);
    EXPECT_TRUE(std::filesystem::exists(w.f.state.path() / "sounds" / (chosen.id.string() + ".sound")));

    // Preview plays the choice even with the cue's switch off.
    w.find<QPushButton>(QStringLiteral("feedbackPreview-End"))->click();
    EXPECT_EQ(w.f.feedback->calls.back(), "preview");

    // Choosing a built-in sound stores it, removes the imported entry and deletes the imported
    // sound's file.
    choose(picker, 0);
    w.settle();
    EXPECT_EQ(storedSettings(w).feedback.endChoice, FeedbackSound::awake());
    EXPECT_EQ(entries(picker).size(), 3u);
    EXPECT_FALSE(std::filesystem::exists(w.f.state.path() / "sounds" / (chosen.id.string() + ".sound")));
}

// Stored imported sounds whose files are gone say so by their rows as soon as the page shows,
// before any Preview; one with an empty stored name shows a named entry, not a blank picker.
TEST(NotificationsPage, AMissingImportedSoundIsNamedWhenThePageShows) {
    // Three custom sounds: one whose file is never written, one with an empty name, and one whose
    // file is written in the setup.
    const FeedbackSound gone = FeedbackSound::custom(UUID::random(), "Chime.wav");
    const FeedbackSound unnamed = FeedbackSound::custom(UUID::random(), "");
    const FeedbackSound present = FeedbackSound::custom(UUID::random(), "Bell.wav");
    SettingsWindowFixture w([&](ModelFixture& f) {
        AppSettings settings;
        settings.onboardingComplete = true;
        settings.feedback.endChoice = gone;
        settings.feedback.startChoice = unnamed;
        settings.feedback.extendChoice = present;
        f.saveSettings(settings);
        writeFile(f.state.path() / "sounds" / (present.id.string() + ".sound"), WaveFile::silence(0.5));
    });
    openPage(w, SettingsPage::notifications);

    const auto note = [&](const char* cue) { return w.find<QLabel>(QStringLiteral("feedbackSoundIssue-") + cue); };
    // The note names the missing file in curly quotes; the unnamed one's note leaves the name out,
    // and its picker shows "Custom sound" instead of a blank entry.
    ASSERT_TRUE(note("End")->isVisible());
    EXPECT_EQ(note("End")->text().toStdString(),
              "The end sound \u201CChime.wav\u201D is missing. Import it again or choose another sound.");
    ASSERT_TRUE(note("Start")->isVisible());
    EXPECT_EQ(note("Start")->text().toStdString(), "The start sound is missing. Import it again or choose another sound.");
    EXPECT_FALSE(note("Extend")->isVisible());
    auto* startPicker = w.find<QComboBox>(QStringLiteral("feedbackSound-Start"));
    EXPECT_EQ(startPicker->currentText().toStdString(), "Custom sound");
    // No preview was called, so the notes come from showing the page alone.
    EXPECT_EQ(std::ranges::count(w.f.feedback->calls, std::string("preview")), 0) << "nothing was previewed";
    EXPECT_TRUE(screenshotWindow(w, "notifications-missing-sounds", 1200));

    // Choosing a built-in sound for the cue clears its note.
    choose(w.find<QComboBox>(QStringLiteral("feedbackSound-End")), 0);
    w.settle();
    EXPECT_FALSE(note("End")->isVisible());
}

TEST(NotificationsPage, ARefusedImportShowsItsTextUntilTheNextSuccess) {
    SettingsWindowFixture w(onboarded);
    openPage(w, SettingsPage::notifications);
    TempDir files;
    writeFile(files.path() / "noise.wav", "not a sound");
    // Text in a .wav file is refused: a note shows and the end choice remains
    // FeedbackSound::rest().
    importEndSound(w, files.path() / "noise.wav");
    auto* note = w.find<QLabel>(QStringLiteral("feedbackSoundIssue-End"));
    EXPECT_TRUE(note->isVisible());
    EXPECT_FALSE(note->text().isEmpty());
    EXPECT_EQ(storedSettings(w).feedback.endChoice, FeedbackSound::rest());

    // A cancelled panel changes nothing.
    w.find<QPushButton>(QStringLiteral("feedbackImport-End"))->click();
    w.filePicker->answer(std::nullopt);
    w.settle();
    EXPECT_TRUE(note->isVisible());

    importEndSound(w, chime(files.path()));
    EXPECT_FALSE(note->isVisible());
}

// A sound that cannot be played says so right under the Preview button that tried it, whole,
// not at the page's foot.
TEST(NotificationsPage, APreviewsProblemShowsUnderItsButton) {
    FontRegistry::shared().registerBundledFonts(builtSettingsBundle);
    SettingsWindowFixture w(onboarded, builtSettingsBundle);
    // Every preview fails with this text; the window size is fixed so the positions measured below
    // are stable.
    w.f.feedback->previewProblem = "The sound couldn't be played: no audio output answers.";
    openPage(w, SettingsPage::notifications);
    w.window->resize(900, 700);
    w.settle();
    auto* preview = w.find<QPushButton>(QStringLiteral("feedbackPreview-End"));
    ASSERT_NE(preview, nullptr);
    preview->click();
    w.settle();

    auto* note = w.find<QLabel>(QStringLiteral("feedbackSoundIssue-End"));
    ASSERT_NE(note, nullptr);
    ASSERT_TRUE(note->isVisible());
    EXPECT_EQ(note->text().toStdString(), *w.f.feedback->previewProblem);
    EXPECT_FALSE(w.find(QStringLiteral("feedbackSoundIssue-Start"))->isVisible());
    EXPECT_FALSE(w.find(QStringLiteral("feedbackIssue"))->isVisible()) << "not at the page's foot";
    const QRect button(preview->mapTo(w.window.get(), QPoint(0, 0)), preview->size());
    const QRect shown(note->mapTo(w.window.get(), QPoint(0, 0)), note->size());
    // QRect::bottom is top plus height minus one, so a note that starts on the row after the
    // button passes, and any overlap fails.
    EXPECT_GE(shown.top(), button.bottom());
    EXPECT_LT(shown.top() - button.bottom(), 40) << "right under its row";
    // A height below heightForWidth would mean the wrapped text is cut off.
    EXPECT_GE(note->height(), note->heightForWidth(note->width())) << "not cut off";
    EXPECT_TRUE(screenshotWindow(w, "notifications-preview-problem", 900));
}

TEST(NotificationsPage, ScreenshotWithAnImportedSoundAndAnIssue) {
    FontRegistry::shared().registerBundledFonts(builtSettingsBundle);
    SettingsWindowFixture w(
        [](ModelFixture& f) {
            AppSettings settings;
            settings.onboardingComplete = true;
            settings.feedback.notifications = true;
            settings.feedback.reminderMinutes = 30;
            settings.feedback.endSound = true;
            f.saveSettings(settings);
        },
        builtSettingsBundle);
    // With permission allowed but a problem text set, the page's foot shows the issue next to the
    // imported end sound.
    w.f.feedback->permissionState = FeedbackAuthorization::allowed;
    w.f.feedback->notificationProblem = "The notification server isn't answering.";
    openPage(w, SettingsPage::notifications);
    TempDir files;
    importEndSound(w, chime(files.path()));
    ASSERT_TRUE(w.model->settings().feedback.endChoice.isCustom());
    EXPECT_TRUE(w.find(QStringLiteral("feedbackIssue"))->isVisible());
    EXPECT_TRUE(screenshotWindow(w, "notifications-sounds-page", 1450));
}

// A stored reminder out of range: the page shows it as stored with a note naming it, a change of
// the section that adds no fault saves with the reminder as stored, and a step of the stepper
// brings it into range.
TEST(NotificationsPage, AnOutOfRangeStoredReminderShowsAsStoredWithANote) {
    FontRegistry::shared().registerBundledFonts(builtSettingsBundle);
    SettingsWindowFixture w(
        [](ModelFixture& f) {
            AppSettings settings;
            settings.onboardingComplete = true;
            settings.feedback.notifications = true;
            // 5000 is above the stepper's 1440 maximum, yet it is shown as stored, with a note
            // naming the value.
            settings.feedback.reminderMinutes = 5000;
            f.saveSettings(settings);
        },
        builtSettingsBundle);
    openPage(w, SettingsPage::notifications);
    auto* note = w.find<QLabel>(QStringLiteral("feedbackInvalidNote"));
    ASSERT_NE(note, nullptr);
    EXPECT_TRUE(note->isVisibleTo(w.window.get()));
    EXPECT_EQ(note->text().toStdString(),
              "Choose reminders from 1 minute to 24 hours, or Off. The saved reminder is every 5000 minutes, so "
              "notifications and sounds follow their defaults until you correct it.");
    EXPECT_TRUE(w.find<QCheckBox>(QStringLiteral("feedbackShowNotifications"))->isChecked());
    auto* reminder = w.find<QSpinBox>(QStringLiteral("feedbackReminder"));
    EXPECT_EQ(reminder->text().toStdString(), "Every 5000 min");
    EXPECT_TRUE(screenshotWindow(w, "settings-notifications-invalid-reminder"));

    // Another switch of the section saves; the reminder stays as stored, and so does the note.
    auto* automation = w.find<QCheckBox>(QStringLiteral("feedbackNotice-Includeagentandscriptactivity"));
    // Another switch of the section saves with no message, and the out-of-range reminder is kept
    // as stored, so the note stays.
    automation->click();
    w.settle();
    EXPECT_FALSE(w.model->message().has_value()) << w.model->message().value_or("");
    EXPECT_TRUE(automation->isChecked());
    EXPECT_TRUE(storedSettings(w).feedback.includeAutomation);
    EXPECT_EQ(storedSettings(w).feedback.reminderMinutes, 5000);
    EXPECT_TRUE(note->isVisibleTo(w.window.get()));

    // One step down lands on the longest reminder, which saves and ends the note.
    reminder->stepDown();
    w.settle();
    EXPECT_EQ(storedSettings(w).feedback.reminderMinutes, 1440);
    EXPECT_EQ(reminder->text().toStdString(), "Every 1440 min");
    EXPECT_FALSE(note->isVisibleTo(w.window.get()));
}

// A stored value out of range is told right under its field, in light and dark; when the user
// corrects it the note goes and its space stays, so nothing below moves under the pointer.
TEST(NotificationsPage, AnOutOfRangeNoteSitsByItsFieldAndNothingJumpsWhenItClears) {
    FontRegistry::shared().registerBundledFonts(builtSettingsBundle);
    // Each case stores a faulty value, names the note and the field it tells of plus a control
    // lower on the page, and gives a correction that clears the fault.
    struct Case {
        const char* name;
        std::function<void(AppSettings&)> store;
        QString note;  // the note's objectName
        QString field; // the field it tells of
        QString below; // a control further down the page
        const char* shot;
        std::function<void(SettingsWindowFixture&)> correct;
    };
    // The reminder case is corrected by stepping down; the start-sound case stores a custom sound
    // with an empty name and is corrected by choosing built-in index 0.
    const Case cases[] = {
        {"reminder", [](AppSettings& s) { s.feedback.reminderMinutes = 5000; },
         QStringLiteral("feedbackInvalidNote"), QStringLiteral("feedbackReminder"),
         QStringLiteral("feedbackSound-Start"), "reminder",
         [](SettingsWindowFixture& w) { w.find<QSpinBox>(QStringLiteral("feedbackReminder"))->stepDown(); }},
        {"start sound",
         [](AppSettings& s) { s.feedback.startChoice = FeedbackSound::custom(UUID::random(), ""); },
         QStringLiteral("feedbackInvalidNote-Start"), QStringLiteral("feedbackSound-Start"),
         QStringLiteral("feedbackSound-End"), "sound",
         [](SettingsWindowFixture& w) {
             choose(w.find<QComboBox>(QStringLiteral("feedbackSound-Start")), 0);
         }},
    };
    // Each case runs in light and dark, with a fresh fixture and palette for each run.
    for (const Case& c : cases)
        for (const bool dark : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (dark ? ", dark" : ", light"));
            const ScopedAppPalette palette(dark ? darkAppPalette() : lightAppPalette());
            SettingsWindowFixture w(
                [&](ModelFixture& f) {
                    AppSettings settings;
                    settings.onboardingComplete = true;
                    c.store(settings);
                    f.saveSettings(settings);
                    // The imported sounds are there: only the refused value is at fault.
                    for (const FeedbackCue cue : allFeedbackCues)
                        if (const FeedbackSound& sound = settings.feedback.choice(cue); sound.isCustom())
                            writeFile(f.state.path() / "sounds" / (sound.id.string() + ".sound"),
                                      WaveFile::silence(0.5));
                },
                builtSettingsBundle);
            openPage(w, SettingsPage::notifications);
            w.window->resize(980, 1100);
            w.settle();
            const auto top = [&](const QString& name) {
                return w.find<QWidget>(name)->mapTo(w.window.get(), QPoint(0, 0)).y();
            };
            auto* note = w.find<QLabel>(c.note);
            auto* field = w.find<QWidget>(c.field);
            ASSERT_NE(note, nullptr);
            ASSERT_NE(field, nullptr);
            ASSERT_TRUE(note->isVisibleTo(w.window.get()));
            EXPECT_FALSE(note->text().isEmpty());
            // Only one note tells it.
            int shown = 0;
            for (auto* label : w.window->findChildren<QLabel*>())
                if (label->objectName().startsWith(QStringLiteral("feedbackInvalidNote")) &&
                    label->isVisibleTo(w.window.get()))
                    ++shown;
            EXPECT_EQ(shown, 1);
            // Right under the field's row.
            const int gap = top(c.note) - (top(c.field) + field->height());
            EXPECT_GE(gap, 0);
            EXPECT_LE(gap, 40);
            std::filesystem::create_directories(settingsScreenshots);
            EXPECT_TRUE(saveScreenshot(w.window->grab().toImage(), settingsScreenshots,
                                       std::string("settings-notifications-note-") + c.shot +
                                           (dark ? "-dark" : "-light")));

            // Positions are taken before the correction; afterwards the field and the control
            // below must be at the same y, because the hidden note keeps its space.
            const int fieldAt = top(c.field);
            const int belowAt = top(c.below);
            c.correct(w);
            w.settle();
            EXPECT_FALSE(storedSettings(w).feedback.validationMessage().has_value());
            EXPECT_FALSE(note->isVisibleTo(w.window.get()));
            EXPECT_EQ(top(c.field), fieldAt);
            EXPECT_EQ(top(c.below), belowAt);
        }
}

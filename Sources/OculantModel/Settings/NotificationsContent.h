#pragma once

#include "OculantServices/Feedback/FeedbackAuthorization.h"
#include "OculantServices/Feedback/FeedbackCue.h"
#include "OculantServices/Feedback/FeedbackSettings.h"
#include "OculantModel/Settings/PickerItems.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace oculant {

// The Notifications & Sounds page's decisions: the permission line, when a test notice may be
// sent, the WHEN TO NOTIFY switches, the reminder's label and the sound pickers.
namespace NotificationsContent {

inline constexpr const char* notificationsEyebrow = "NOTIFICATIONS";
// Linux has no notification permission: notices go to the desktop's notification server on the
// session bus, which shows them by its own settings. The footer and the permission line say
// that, where a Mac names its notification settings.
inline constexpr const char* notificationsFooter =
    "Banners follow your desktop's notification settings. Enabling notifications checks that a notification "
    "server answers; starting a hold never prompts.";
inline constexpr const char* whenEyebrow = "WHEN TO NOTIFY";
inline constexpr const char* soundsEyebrow = "SOUNDS";
inline constexpr const char* soundsFooter =
    "Sounds are separate from notification banners and respect system volume. Custom audio is copied locally, up "
    "to 2 MB and 10 seconds. Preview plays only when you click it.";
inline constexpr const char* reminderTitle = "Remind me while awake";
inline constexpr const char* reminderDetail = "For any active hold. Off means no reminders.";

// "Not checked", "Not requested", "No notification server answers on the session bus" (denied),
// "A notification server answers on the session bus" (allowed), "Available in the installed
// Oculant app".
std::string permissionDetail(FeedbackAuthorization permission);
// Only with notifications on and allowed.
bool testNoticeEnabled(bool notifications, FeedbackAuthorization permission);

// The six switches of WHEN TO NOTIFY, each over one field of the feedback record.
struct NoticeSwitch {
    const char* title;
    const char* detail; // nullptr: none
    bool FeedbackSettings::*field;
};
const std::vector<NoticeSwitch>& noticeSwitches();

// "Off" at 0, else "Every <n> min"; the stepper shows a stored value out of range as it is and
// steps into 0...1440.
std::string reminderLabel(std::int64_t minutes);

// For a feedback record the validation refuses: its messages, then every stored value at fault
// (the reminder, each cue whose custom sound name is empty or too long) and that notifications
// and sounds follow the defaults until they are corrected. Nothing for a valid record.
std::optional<std::string> refusedValueNote(const FeedbackSettings& settings);

// Where the note of a refused stored value sits: by the reminder (no sound), or by the first
// cue's row whose custom sound name the validation refuses.
struct RefusedField {
    std::optional<FeedbackCue> sound;
    friend bool operator==(const RefusedField&, const RefusedField&) = default;
};
// The field of refusedValueNote, in page order (the reminder before the sounds); nothing for a
// valid record.
std::optional<RefusedField> refusedValueField(const FeedbackSettings& settings);

// The cue's sound switch in the feedback record: startSound, endSound or extendSound.
bool FeedbackSettings::*soundField(FeedbackCue cue);

// The cue's picker: "Awake", "Rest", "A little longer", and the imported sound's name as a fourth
// entry while the cue's choice is one (shown inertly; "Custom sound" for a stored empty name).
PickerItems<FeedbackSound> soundItems(const FeedbackSound& current);
// By a cue whose imported sound's file is gone, as soon as the page shows it: "The start sound
// “Chime.wav” is missing. Import it again or choose another sound." ("The start sound is
// missing. …" for a stored empty name). Nothing for a built-in sound or one that is there.
std::optional<std::string> missingSoundNote(FeedbackCue cue, const FeedbackSound& choice, bool missing);
// The controls' accessible names: "Play on start", "Start sound", "Import start sound",
// "Preview start sound".
std::string switchName(FeedbackCue cue);
std::string pickerName(FeedbackCue cue);
std::string importName(FeedbackCue cue);
std::string previewName(FeedbackCue cue);

} // namespace NotificationsContent

} // namespace oculant

/*
 * Supplies the Notifications page's texts and choices: the permission details, the notice switches
 * bound to FeedbackSettings members, reminder labels, the sound pickers, the per-cue accessibility
 * names, and notes for stored settings that validation refuses. refusedValueNote explains every
 * fault SettingsFaults reports. refusedValueField returns before any cue is checked when the
 * reminder is out of range, and otherwise names the first cue whose sound alone fails validation.
 */
#include "OculantModel/Settings/NotificationsContent.h"

#include "OculantModel/SettingsFaults.h"
#include "OculantPlatform/Foundation/InertText.h"
#include "OculantServices/Feedback/FeedbackSoundStore.h"

#include <algorithm>
#include <cctype>

namespace oculant::NotificationsContent {

namespace {

// Lower-cases the cue's raw text one byte at a time. The unsigned char parameter keeps
// std::tolower defined for bytes above 127.
std::string lower(FeedbackCue cue) {
    std::string text(rawValue(cue));
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

} // namespace

std::string permissionDetail(FeedbackAuthorization permission) {
    switch (permission) {
    case FeedbackAuthorization::unknown:
        return "Not checked";
    case FeedbackAuthorization::notDetermined:
        return "Not requested";
    case FeedbackAuthorization::denied:
        return "No notification server answers on the session bus.";
    case FeedbackAuthorization::allowed:
        return "A notification server answers on the session bus.";
    case FeedbackAuthorization::unavailable:
        return "Available in the installed Oculant app";
    }
    // Reached only for a value outside the listed enumerators.
    return "Not checked";
}

bool testNoticeEnabled(bool notifications, FeedbackAuthorization permission) {
    // The test notice needs notifications on and a server known to answer, so unknown,
    // notDetermined, denied and unavailable all leave it off.
    return notifications && permission == FeedbackAuthorization::allowed;
}

const std::vector<NoticeSwitch>& noticeSwitches() {
    // Each switch holds a pointer to a bool member of FeedbackSettings, which the page reads and
    // writes through. A null second entry means the switch has no detail line.
    static const std::vector<NoticeSwitch> switches{
        {"Session starts", nullptr, &FeedbackSettings::sessionStarts},
        {"Session ends", nullptr, &FeedbackSettings::sessionEnds},
        {"Trigger starts", nullptr, &FeedbackSettings::triggerStarts},
        {"Trigger ends", nullptr, &FeedbackSettings::triggerEnds},
        {"Safety stops",
         "Battery and Low Power Mode ends, plus closed-lid safety stops. These also report when other end alerts are "
         "off.",
         &FeedbackSettings::guardStops},
        {"Include agent and script activity", "Starts, ends and extension sounds. Lease renewals stay quiet.",
         &FeedbackSettings::includeAutomation},
    };
    return switches;
}

std::string reminderLabel(std::int64_t minutes) {
    // Zero means reminders are off. For example, 15 gives "Every 15 min".
    return minutes == 0 ? std::string("Off") : "Every " + std::to_string(minutes) + " min";
}

std::optional<std::string> refusedValueNote(const FeedbackSettings& settings) {
    const SettingsFaults::Feedback faults = SettingsFaults::of(settings);
    if (faults.empty())
        return std::nullopt;
    std::string note;
    std::vector<std::string> values;
    if (faults.reminder) {
        note.append(FeedbackSettings::reminderText).append(" ");
        // The noun is singular only when the stored value is exactly 1.
        values.push_back("the saved reminder is every " + std::to_string(*faults.reminder) +
                         (*faults.reminder == 1 ? " minute" : " minutes"));
    }
    if (!faults.sounds.empty())
        note.append(FeedbackSettings::soundNameText).append(" ");
    for (const FeedbackCue cue : faults.sounds)
        values.push_back("the saved " + lower(cue) + " sound's name is empty or longer than 200 characters");
    // faults is not empty, so at least one phrase exists, and every phrase starts with "the".
    // Capitalising gives "The".
    values.front().front() = 'T'; // the sentence begins with the first
    note += SettingsFaults::listed(values) +
            ", so notifications and sounds follow their defaults until you correct " +
            (values.size() == 1 ? "it." : "them.");
    return note;
}

std::optional<RefusedField> refusedValueField(const FeedbackSettings& settings) {
    // Settings without a validation message point at no field.
    if (!settings.validationMessage())
        return std::nullopt;
    // An out-of-range reminder returns RefusedField{} before any cue is tried.
    if (settings.reminderMinutes < 0 || settings.reminderMinutes > FeedbackSettings::maximumReminderMinutes)
        return RefusedField{};
    for (const FeedbackCue cue : allFeedbackCues) {
        // Each cue is checked on otherwise default settings with only its own choice copied in, so
        // a cue is named only when its sound fails validation on its own. When no cue fails alone,
        // the result is RefusedField{} again.
        FeedbackSettings alone;
        alone.choice(cue) = settings.choice(cue);
        if (alone.validationMessage())
            return RefusedField{cue};
    }
    return RefusedField{};
}

// Maps each cue to its on/off member. The trailing return gives the start sound's member for a
// value outside the listed cues.
bool FeedbackSettings::*soundField(FeedbackCue cue) {
    switch (cue) {
    case FeedbackCue::start:
        return &FeedbackSettings::startSound;
    case FeedbackCue::end:
        return &FeedbackSettings::endSound;
    case FeedbackCue::extend:
        return &FeedbackSettings::extendSound;
    }
    return &FeedbackSettings::startSound;
}

PickerItems<FeedbackSound> soundItems(const FeedbackSound& current) {
    PickerItems<FeedbackSound> items{{"Awake", FeedbackSound::awake()},
                                     {"Rest", FeedbackSound::rest()},
                                     {"A little longer", FeedbackSound::extended()}};
    // A custom sound is added as a fourth entry so the picker can show the stored choice. An empty
    // name shows the store's default name, and any other name passes through inertText.
    if (current.isCustom())
        items.push_back({current.name.empty() ? std::string(FeedbackSoundStore::defaultName) : inertText(current.name),
                         current});
    return items;
}

std::optional<std::string> missingSoundNote(FeedbackCue cue, const FeedbackSound& choice, bool missing) {
    // Built-in sounds, and custom ones that are still present, give no note.
    if (!choice.isCustom() || !missing)
        return std::nullopt;
    // With an empty name the quoted part is left out, so the sentence reads "The <cue> sound is
    // missing." and then the advice.
    const std::string named = choice.name.empty() ? std::string() : " \u201C" + inertText(choice.name) + "\u201D";
    return "The " + lower(cue) + " sound" + named + " is missing. Import it again or choose another sound.";
}

// switchName, importName and previewName use the lower-cased cue text, while pickerName keeps the
// raw text's case.
std::string switchName(FeedbackCue cue) { return "Play on " + lower(cue); }
std::string pickerName(FeedbackCue cue) { return std::string(rawValue(cue)) + " sound"; }
std::string importName(FeedbackCue cue) { return "Import " + lower(cue) + " sound"; }
std::string previewName(FeedbackCue cue) { return "Preview " + lower(cue) + " sound"; }

} // namespace oculant::NotificationsContent

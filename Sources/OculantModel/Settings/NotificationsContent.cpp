#include "OculantModel/Settings/NotificationsContent.h"

#include <algorithm>
#include <cctype>

namespace oculant::NotificationsContent {

namespace {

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
    return "Not checked";
}

bool testNoticeEnabled(bool notifications, FeedbackAuthorization permission) {
    return notifications && permission == FeedbackAuthorization::allowed;
}

const std::vector<NoticeSwitch>& noticeSwitches() {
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
    return minutes == 0 ? std::string("Off") : "Every " + std::to_string(minutes) + " min";
}

std::optional<std::string> refusedValueNote(const FeedbackSettings& settings) {
    const auto message = settings.validationMessage();
    if (!message)
        return std::nullopt;
    const auto note = [&message](const std::string& value) {
        return *message + " The saved " + value +
               ", so notifications and sounds follow their defaults until you correct it.";
    };
    if (settings.reminderMinutes < 0 || settings.reminderMinutes > FeedbackSettings::maximumReminderMinutes)
        return note("reminder is every " + std::to_string(settings.reminderMinutes) +
                    (settings.reminderMinutes == 1 ? " minute" : " minutes"));
    for (const FeedbackCue cue : allFeedbackCues) {
        FeedbackSettings alone;
        alone.choice(cue) = settings.choice(cue);
        if (alone.validationMessage())
            return note(lower(cue) + " sound's name is empty or longer than 200 characters");
    }
    return message;
}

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
    if (current.isCustom())
        items.push_back({current.name, current});
    return items;
}

std::string switchName(FeedbackCue cue) { return "Play on " + lower(cue); }
std::string pickerName(FeedbackCue cue) { return std::string(rawValue(cue)) + " sound"; }
std::string importName(FeedbackCue cue) { return "Import " + lower(cue) + " sound"; }
std::string previewName(FeedbackCue cue) { return "Preview " + lower(cue) + " sound"; }

} // namespace oculant::NotificationsContent

/*
 * Reads and writes the feedback settings as a JSON object and checks the values that the JSON
 * types alone cannot. fromJSON starts from the default settings and overwrites only the keys
 * present, so a missing key keeps its default. A key of the wrong type fails through the json
 * helpers with a context such as "feedback.endSound". validationMessage reports only the first
 * problem it finds, reminder minutes before sound names. The per-cue lookups map each cue to its
 * own switch and sound.
 */
#include "OculantServices/Feedback/FeedbackSettings.h"

#include "OculantPlatform/Foundation/Graphemes.h"
#include "OculantPlatform/Foundation/JSONValue.h"

#include <utility>

namespace oculant {

namespace {

// Names the field in parse failures, so "endSound" becomes "feedback.endSound".
std::string context(std::string_view key) {
    return "feedback." + std::string(key);
}

// An absent key leaves target untouched, keeping the default it already holds.
void readBoolean(const JSON& object, std::string_view key, bool& target) {
    if (const JSON* value = json::optionalKey(object, key))
        target = json::boolean(*value, context(key));
}

void readSound(const JSON& object, std::string_view key, FeedbackSound& target) {
    if (const JSON* value = json::optionalKey(object, key))
        target = FeedbackSound::fromJSON(*value, context(key));
}

// Only custom sounds carry a name to check; it must be non-empty and at most
// maximumSoundNameLength graphemes, counted as user-perceived characters rather than bytes.
bool hasInvalidName(const FeedbackSound& sound) {
    return sound.isCustom() &&
           (sound.name.empty() || graphemeCount(sound.name) > FeedbackSettings::maximumSoundNameLength);
}

} // namespace

// Zero passes here; resetReminder treats any value below 1 as reminders off.
std::optional<std::string> FeedbackSettings::validationMessage() const {
    if (reminderMinutes < 0 || reminderMinutes > maximumReminderMinutes)
        return std::string(reminderText);
    // Checked in cue order; an invalid name in any of the three sounds gives the same message.
    for (const FeedbackSound* sound : {&startChoice, &endChoice, &extendChoice})
        if (hasInvalidName(*sound))
            return std::string(soundNameText);
    return std::nullopt;
}

bool FeedbackSettings::soundEnabled(FeedbackCue cue) const {
    switch (cue) {
    case FeedbackCue::start:
        return startSound;
    case FeedbackCue::end:
        return endSound;
    case FeedbackCue::extend:
        return extendSound;
    }
    // Reached only for a value outside the three enumerators.
    return false;
}

const FeedbackSound& FeedbackSettings::choice(FeedbackCue cue) const {
    switch (cue) {
    case FeedbackCue::start:
        return startChoice;
    case FeedbackCue::end:
        return endChoice;
    case FeedbackCue::extend:
        return extendChoice;
    }
    return startChoice;
}

// Shares the const lookup; the only const removed is the one std::as_const added, since this
// object is non-const.
FeedbackSound& FeedbackSettings::choice(FeedbackCue cue) {
    return const_cast<FeedbackSound&>(std::as_const(*this).choice(cue));
}

JSON FeedbackSettings::toJSON() const {
    JSON object = JSON::object();
    object["notifications"] = notifications;
    object["sessionStarts"] = sessionStarts;
    object["sessionEnds"] = sessionEnds;
    object["triggerStarts"] = triggerStarts;
    object["triggerEnds"] = triggerEnds;
    object["guardStops"] = guardStops;
    object["includeAutomation"] = includeAutomation;
    object["reminderMinutes"] = reminderMinutes;
    object["startSound"] = startSound;
    object["endSound"] = endSound;
    object["extendSound"] = extendSound;
    object["startChoice"] = startChoice.toJSON();
    object["endChoice"] = endChoice.toJSON();
    object["extendChoice"] = extendChoice.toJSON();
    return object;
}

FeedbackSettings FeedbackSettings::fromJSON(const JSON& value) {
    json::requireObject(value, "feedback");
    FeedbackSettings settings;
    readBoolean(value, "notifications", settings.notifications);
    readBoolean(value, "sessionStarts", settings.sessionStarts);
    readBoolean(value, "sessionEnds", settings.sessionEnds);
    readBoolean(value, "triggerStarts", settings.triggerStarts);
    readBoolean(value, "triggerEnds", settings.triggerEnds);
    readBoolean(value, "guardStops", settings.guardStops);
    readBoolean(value, "includeAutomation", settings.includeAutomation);
    // Read as an integer with no range check here; validationMessage rejects out-of-range values
    // later, and the controller then runs on the defaults instead.
    if (const JSON* minutes = json::optionalKey(value, "reminderMinutes"))
        settings.reminderMinutes = json::integer(*minutes, context("reminderMinutes"));
    readBoolean(value, "startSound", settings.startSound);
    readBoolean(value, "endSound", settings.endSound);
    readBoolean(value, "extendSound", settings.extendSound);
    readSound(value, "startChoice", settings.startChoice);
    readSound(value, "endChoice", settings.endChoice);
    readSound(value, "extendChoice", settings.extendChoice);
    return settings;
}

} // namespace oculant

#pragma once

#include "OculantPlatform/Foundation/JSON.h"
#include "OculantServices/Feedback/FeedbackCue.h"
#include "OculantServices/Feedback/FeedbackSound.h"

#include <cstdint>
#include <optional>
#include <string>

namespace oculant {

// How holds are reported: whether local notifications are posted, which starts and ends they
// report, the reminder interval, and for each cue whether a sound plays and which one.
struct FeedbackSettings {
    static constexpr std::int64_t maximumReminderMinutes = 1440;
    static constexpr std::size_t maximumSoundNameLength = 200;
    static constexpr std::string_view reminderText = "Choose reminders from 1 minute to 24 hours, or Off.";
    static constexpr std::string_view soundNameText = "The custom sound name is invalid.";

    bool notifications = false;
    bool sessionStarts = true;
    bool sessionEnds = true;
    bool triggerStarts = true;
    bool triggerEnds = true;
    bool guardStops = true;
    bool includeAutomation = false;
    std::int64_t reminderMinutes = 0; // 0 = no reminder
    bool startSound = false;
    bool endSound = false;
    bool extendSound = false;
    FeedbackSound startChoice = FeedbackSound::awake();
    FeedbackSound endChoice = FeedbackSound::rest();
    FeedbackSound extendChoice = FeedbackSound::extended();

    // Nothing when valid; else the first problem: a reminder interval outside 0...1440 minutes,
    // then a custom sound whose name is empty or longer than 200 characters.
    std::optional<std::string> validationMessage() const;

    // The sound switch and the sound choice of a cue.
    bool soundEnabled(FeedbackCue cue) const;
    const FeedbackSound& choice(FeedbackCue cue) const;
    FeedbackSound& choice(FeedbackCue cue);

    // All fourteen keys in declaration order.
    JSON toJSON() const;
    // Starts from the defaults; a missing or null key keeps its default, a value of the wrong
    // type fails the whole record, unknown keys are ignored and nothing is clamped. Throws
    // JSONDecodeError.
    static FeedbackSettings fromJSON(const JSON& value);

    friend bool operator==(const FeedbackSettings&, const FeedbackSettings&) = default;
};

} // namespace oculant

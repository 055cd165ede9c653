#pragma once

#include "OculantServices/Feedback/FeedbackSound.h"

#include <string_view>

namespace oculant {

// Plays the cue sounds, one at a time: a new sound cuts off the one before.
//
// Real: NativeFeedbackSounds (OculantUI/Feedback, over a SoundDeviceOpening). Stand-in:
// UnavailableFeedbackSounds (plays nothing and never fails). Fake: FakeFeedbackSounds
// (tests/support/FakeFeedbackAdapters.h).
//
// Both calls are made on the main executor's thread and never wait for the audio device.
class FeedbackSoundPlaying {
public:
    static constexpr std::string_view decodeFailedText = "The selected sound couldn't be decoded.";
    static constexpr std::string_view playFailedText = "The selected sound couldn't be played.";

    virtual ~FeedbackSoundPlaying() = default;

    // Starts playing the sound. Throws the sound store's failures (FeedbackSoundStore::data)
    // and InputError(decodeFailedText), after both of which the sound that was playing goes on,
    // or InputError(playFailedText), after which it has stopped. what() is the user-facing text.
    virtual void play(const FeedbackSound& sound) = 0;
    // Plays the alert sound (the bundle's Sounds/alert.wav, FeedbackSoundStore::alertData)
    // in the same way and with the same failures.
    virtual void playAlert() = 0;
    // Stops the sound that is playing, if any, and forgets it.
    virtual void stop() = 0;
};

} // namespace oculant

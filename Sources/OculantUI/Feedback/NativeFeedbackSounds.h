#pragma once

#include "OculantServices/Feedback/FeedbackSoundPlaying.h"
#include "OculantServices/Feedback/FeedbackSoundStore.h"
#include "OculantUI/Feedback/SoundDeviceOpening.h"

#include <memory>
#include <string_view>
#include <thread>

namespace oculant {

// Plays the cue sounds: the store's bytes, decoded as WAV, through the sound output, one sound
// at a time. Each sound plays on a thread of its own; a new sound stops the one before and lets
// its device close before opening the device again, while stop() only asks the playing thread
// to end and never waits for the device. Everything is called on the main thread.
class NativeFeedbackSounds final : public FeedbackSoundPlaying {
public:
    NativeFeedbackSounds(FeedbackSoundStore store, std::unique_ptr<SoundDeviceOpening> output);
    ~NativeFeedbackSounds() override; // stops the sound and waits for its thread

    void play(const FeedbackSound& sound) override;
    void playAlert() override;
    void stop() override;

private:
    void playBytes(std::string_view bytes);

    FeedbackSoundStore m_store;
    std::unique_ptr<SoundDeviceOpening> m_output;
    // The thread of the sound last started; a stopped one may still be closing its device.
    std::jthread m_playing;
};

} // namespace oculant

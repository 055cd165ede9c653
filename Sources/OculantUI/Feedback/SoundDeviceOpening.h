#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <stop_token>

namespace oculant {

// One opened playback of the audio device, used by one worker thread.
//
// Real: AlsaSoundStream (made by AlsaSoundOutput). No stand-in: a device that cannot be opened
// gives no stream. Fake: the fake output's streams in the tests of NativeFeedbackSounds.
class SamplePlaying {
public:
    virtual ~SamplePlaying() = default; // drops what is still queued and closes the device

    // Plays interleaved samples in -1...1 to their end, including what the device still holds,
    // or until `stop` is requested, when it returns promptly without waiting for the device.
    // False when the device failed.
    virtual bool play(std::span<const float> samples, std::stop_token stop) = 0;
};

// The audio device the cue sounds go to.
//
// Real: AlsaSoundOutput (the ALSA "default" device). No stand-in: without a device `open` gives
// nothing, and the sound player's own stand-in is UnavailableFeedbackSounds. Fake:
// FakeSoundOutput in the tests of NativeFeedbackSounds.
class SoundDeviceOpening {
public:
    virtual ~SoundDeviceOpening() = default;

    // Opens the device for `channels` interleaved float samples at `sampleRate`; nothing when
    // there is no device or it takes neither the format nor a conversion of it. Never waits for
    // the device to have room.
    virtual std::unique_ptr<SamplePlaying> open(std::uint32_t sampleRate, std::uint16_t channels) = 0;
};

} // namespace oculant

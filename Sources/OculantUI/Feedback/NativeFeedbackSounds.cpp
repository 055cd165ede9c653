#include "OculantUI/Feedback/NativeFeedbackSounds.h"

#include "OculantControl/Protocol/InputError.h"
#include "OculantServices/Feedback/WaveDecoder.h"

namespace oculant {

NativeFeedbackSounds::NativeFeedbackSounds(FeedbackSoundStore store, std::unique_ptr<SoundDeviceOpening> output)
    : m_store(std::move(store)), m_output(std::move(output)) {}

NativeFeedbackSounds::~NativeFeedbackSounds() = default;

void NativeFeedbackSounds::play(const FeedbackSound& sound) {
    playBytes(m_store.data(sound));
}

void NativeFeedbackSounds::playAlert() {
    playBytes(m_store.alertData());
}

void NativeFeedbackSounds::stop() {
    m_playing.request_stop();
}

void NativeFeedbackSounds::playBytes(std::string_view bytes) {
    // 1. Bytes that are no sound, or a sound of a rate or channel count the device cannot
    //    play, leave the sound that is playing alone.
    auto wave = WaveDecoder::decode(bytes);
    if (!wave)
        throw InputError(std::string(decodeFailedText));
    if (!FeedbackSoundStore::playable(wave->sampleRate, wave->channels))
        throw InputError(std::string(FeedbackSoundStore::formatText));
    // 2. The sound that was playing stops. Its thread looks at the request between slices of
    //    the device, and closes the device before the next one is opened: a device that plays
    //    one stream at a time would refuse the new sound otherwise.
    m_playing.request_stop();
    if (m_playing.joinable())
        m_playing.join();
    // 3. The new sound starts, or the device refused it and nothing plays.
    auto stream = m_output->open(wave->sampleRate, wave->channels);
    if (!stream)
        throw InputError(std::string(playFailedText));
    m_playing = std::jthread([stream = std::move(stream), samples = std::move(wave->samples)](std::stop_token stop) {
        stream->play(samples, stop);
    });
}

} // namespace oculant

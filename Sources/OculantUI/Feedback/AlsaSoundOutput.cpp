#include "OculantUI/Feedback/AlsaSoundOutput.h"

#include <alsa/asoundlib.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <mutex>
#include <thread>

namespace oculant {

namespace {

class AlsaSoundStream final : public SamplePlaying {
public:
    AlsaSoundStream(snd_pcm_t* pcm, std::uint16_t channels) : m_pcm(pcm), m_channels(channels) {}

    ~AlsaSoundStream() override {
        snd_pcm_drop(m_pcm);
        snd_pcm_close(m_pcm);
    }

    bool play(std::span<const float> samples, std::stop_token stop) override {
        const std::size_t frames = samples.size() / m_channels;
        std::size_t done = 0;
        while (done < frames) {
            if (stop.stop_requested())
                return true;
            const auto written = snd_pcm_writei(m_pcm, samples.data() + done * m_channels, frames - done);
            if (written == -EAGAIN) {
                snd_pcm_wait(m_pcm, AlsaSoundOutput::sliceMilliseconds);
                continue;
            }
            if (written < 0) {
                if (snd_pcm_recover(m_pcm, static_cast<int>(written), 1) < 0)
                    return false;
                continue;
            }
            done += static_cast<std::size_t>(written);
        }
        // A sound shorter than the device's buffer has not started on its own.
        if (snd_pcm_state(m_pcm) == SND_PCM_STATE_PREPARED && snd_pcm_start(m_pcm) < 0)
            return false;
        // Let the device empty its buffer, still listening for a stop. A running stream whose
        // buffer ran dry reports an underrun: everything has been heard.
        while (!stop.stop_requested()) {
            snd_pcm_sframes_t delay = 0;
            if (snd_pcm_state(m_pcm) != SND_PCM_STATE_RUNNING || snd_pcm_delay(m_pcm, &delay) < 0 || delay <= 0)
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(AlsaSoundOutput::sliceMilliseconds));
        }
        return true;
    }

private:
    snd_pcm_t* m_pcm;
    std::uint16_t m_channels;
};

// ALSA writes its own complaints to standard error (a machine without a sound card gets several
// lines for every sound); a device that cannot be opened is already reported to the user.
void quiet(const char*, int, const char*, int, const char*, ...) {}

} // namespace

std::unique_ptr<SamplePlaying> AlsaSoundOutput::open(std::uint32_t sampleRate, std::uint16_t channels) {
    if (channels == 0 || sampleRate == 0)
        return nullptr;
    static std::once_flag silenced;
    std::call_once(silenced, [] { snd_lib_error_set_handler(quiet); });
    snd_pcm_t* pcm = nullptr;
    if (snd_pcm_open(&pcm, m_device.c_str(), SND_PCM_STREAM_PLAYBACK, SND_PCM_NONBLOCK) < 0)
        return nullptr;
    // Conversions of format, rate and channels are ALSA's ("plug"), so any sound plays.
    if (snd_pcm_set_params(pcm, SND_PCM_FORMAT_FLOAT, SND_PCM_ACCESS_RW_INTERLEAVED, channels, sampleRate, 1,
                           latencyMicroseconds) < 0) {
        snd_pcm_close(pcm);
        return nullptr;
    }
    return std::make_unique<AlsaSoundStream>(pcm, channels);
}

} // namespace oculant

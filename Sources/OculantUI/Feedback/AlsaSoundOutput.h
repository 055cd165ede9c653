#pragma once

#include "OculantUI/Feedback/SoundDeviceOpening.h"

#include <string>

namespace oculant {

// Plays through an ALSA device ("default": the desktop's sound server or the first card),
// opened without blocking; the stream writes in slices of at most `slice` and looks at its stop
// request between them, so a stop is heard within one slice.
class AlsaSoundOutput final : public SoundDeviceOpening {
public:
    explicit AlsaSoundOutput(std::string device = "default") : m_device(std::move(device)) {}

    std::unique_ptr<SamplePlaying> open(std::uint32_t sampleRate, std::uint16_t channels) override;

    // The device's latency asked for, and the longest wait between looks at a stop request.
    static constexpr unsigned latencyMicroseconds = 100'000;
    static constexpr int sliceMilliseconds = 20;

private:
    std::string m_device;
};

} // namespace oculant

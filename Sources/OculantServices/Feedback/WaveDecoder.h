#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace oculant {

// The format chunk and the place of the sample data of a RIFF/WAVE file.
struct WaveHeader {
    enum class Encoding { pcm, float32 };

    Encoding encoding = Encoding::pcm;
    std::uint16_t channels = 0;
    std::uint32_t sampleRate = 0;
    std::uint16_t bitsPerSample = 0;
    // Where the "data" chunk's bytes start, and how many of them the file really holds (a
    // chunk size larger than the file is cut to the file).
    std::size_t dataOffset = 0;
    std::size_t dataSize = 0;

    // Bytes of one frame: one sample of every channel.
    std::size_t frameSize() const { return std::size_t{channels} * (bitsPerSample / 8u); }
    // Whole frames in the data chunk; 0 when the format has no channels.
    std::size_t frameCount() const;
    // Seconds of sound; nothing when the rate or the channel count is 0, which gives no
    // finite duration.
    std::optional<double> duration() const;

    friend bool operator==(const WaveHeader&, const WaveHeader&) = default;
};

// Interleaved samples in -1...1, one frame after the other.
struct DecodedWave {
    std::uint16_t channels = 0;
    std::uint32_t sampleRate = 0;
    std::vector<float> samples;

    std::size_t frameCount() const { return channels == 0 ? 0 : samples.size() / channels; }
};

// Reads WAV files: integer PCM of 8 (unsigned), 16, 24 and 32 bits (signed, little-endian)
// and 32-bit IEEE floats, in the plain or the extensible format chunk. Everything else (other
// encodings, big-endian RIFX, compressed data, files without a "fmt " or "data" chunk) is not
// a WAV file it can read. Plain C++, no allocation beyond the samples, never throws.
class WaveDecoder {
public:
    // The header alone, for a duration without decoding the samples.
    static std::optional<WaveHeader> header(std::string_view bytes);
    // Every sample; nothing when the header cannot be read or has no finite duration.
    static std::optional<DecodedWave> decode(std::string_view bytes);
};

} // namespace oculant

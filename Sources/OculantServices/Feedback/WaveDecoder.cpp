/*
 * Parses a RIFF/WAVE file in two stages: header walks the chunks to find the format and the bounds
 * of the sample data, and decode reuses that header to turn each sample into a float in -1...1.
 * The bounds checks in header keep the unchecked little-endian reads in read16, read32 and
 * sampleAt inside the bytes.
 */
#include "OculantServices/Feedback/WaveDecoder.h"

#include <algorithm>
#include <bit>
#include <cmath>

namespace oculant {

namespace {

constexpr std::uint16_t formatPCM = 1;
constexpr std::uint16_t formatFloat = 3;
constexpr std::uint16_t formatExtensible = 0xFFFE;

std::uint16_t read16(std::string_view bytes, std::size_t at) {
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data() + at);
    return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}

std::uint32_t read32(std::string_view bytes, std::size_t at) {
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data() + at);
    return std::uint32_t{p[0]} | (std::uint32_t{p[1]} << 8) | (std::uint32_t{p[2]} << 16) |
           (std::uint32_t{p[3]} << 24);
}

// Float data must be 32-bit, and integer PCM 8, 16, 24 or 32 bits, so an accepted format has 1 to
// 4 bytes per sample.
bool supported(WaveHeader::Encoding encoding, std::uint16_t bits) {
    if (encoding == WaveHeader::Encoding::float32)
        return bits == 32;
    return bits == 8 || bits == 16 || bits == 24 || bits == 32;
}

float sampleAt(const WaveHeader& header, const unsigned char* p) {
    if (header.encoding == WaveHeader::Encoding::float32) {
        const std::uint32_t raw = std::uint32_t{p[0]} | (std::uint32_t{p[1]} << 8) | (std::uint32_t{p[2]} << 16) |
                                  (std::uint32_t{p[3]} << 24);
        // Out-of-range and non-finite values would reach the device as noise.
        const float value = std::bit_cast<float>(raw);
        return std::isfinite(value) ? std::clamp(value, -1.0f, 1.0f) : 0.0f;
    }
    switch (header.bitsPerSample) {
    case 8:
        // 8-bit PCM is unsigned around 128: byte 0 gives -1.0, 128 gives 0 and 255 gives 127/128.
        return static_cast<float>(int{p[0]} - 128) / 128.0f;
    case 16:
        return static_cast<float>(static_cast<std::int16_t>(p[0] | (p[1] << 8))) / 32768.0f;
    // The three bytes go into the top of a 32-bit word, and the arithmetic shift by 8 brings them
    // back with their sign: FF FF FF gives -1, and 00 00 80 gives -8,388,608, which is -1.0.
    case 24: {
        // Sign-extend from the top byte.
        const std::int32_t value = static_cast<std::int32_t>((std::uint32_t{p[0]} << 8) | (std::uint32_t{p[1]} << 16) |
                                                             (std::uint32_t{p[2]} << 24)) >>
                                   8;
        return static_cast<float>(value) / 8388608.0f;
    }
    default: {
        const std::int32_t value = static_cast<std::int32_t>(std::uint32_t{p[0]} | (std::uint32_t{p[1]} << 8) |
                                                             (std::uint32_t{p[2]} << 16) | (std::uint32_t{p[3]} << 24));
        // Divides in double because a float cannot hold every 32-bit integer exactly;
        // -2,147,483,648 gives exactly -1.0.
        return static_cast<float>(static_cast<double>(value) / 2147483648.0);
    }
    }
}

} // namespace

std::size_t WaveHeader::frameCount() const {
    const std::size_t size = frameSize();
    // A frame size of 0 (no channels) gives 0 frames instead of a division by zero. A partial last
    // frame is dropped: 10 bytes of 4-byte frames give 2.
    return size == 0 ? 0 : dataSize / size;
}

std::optional<double> WaveHeader::duration() const {
    if (sampleRate == 0 || channels == 0)
        return std::nullopt;
    return static_cast<double>(frameCount()) / static_cast<double>(sampleRate);
}

std::optional<WaveHeader> WaveDecoder::header(std::string_view bytes) {
    if (bytes.size() < 12 || bytes.substr(0, 4) != "RIFF" || bytes.substr(8, 4) != "WAVE")
        return std::nullopt;
    std::optional<WaveHeader> format;
    std::size_t at = 12;
    // Chunks: a four-letter id, a 32-bit size and the bytes, padded to an even length.
    while (bytes.size() - at >= 8) {
        const std::string_view id = bytes.substr(at, 4);
        const std::size_t size = read32(bytes, at + 4);
        const std::size_t body = at + 8;
        const std::size_t available = bytes.size() - body;
        if (id == "fmt ") {
            // The chunk must hold the 16 bytes read below and must fit in the file.
            if (size < 16 || size > available)
                return std::nullopt;
            WaveHeader header;
            std::uint16_t tag = read16(bytes, body);
            header.channels = read16(bytes, body + 2);
            header.sampleRate = read32(bytes, body + 4);
            header.bitsPerSample = read16(bytes, body + 14);
            // The extensible form's real tag sits at offset 24 of the chunk, which needs at least
            // 40 bytes.
            if (tag == formatExtensible) {
                // cbSize, valid bits, channel mask, then the sub-format GUID whose first two
                // bytes are the plain format tag.
                if (size < 40)
                    return std::nullopt;
                tag = read16(bytes, body + 24);
            }
            if (tag == formatPCM)
                header.encoding = WaveHeader::Encoding::pcm;
            else if (tag == formatFloat)
                header.encoding = WaveHeader::Encoding::float32;
            else
                return std::nullopt;
            if (!supported(header.encoding, header.bitsPerSample))
                return std::nullopt;
            format = header;
        } else if (id == "data") {
            if (!format)
                return std::nullopt;
            format->dataOffset = body;
            // A truncated file keeps what it holds: a declared size of 1,000 with 600 bytes left
            // gives 600.
            format->dataSize = std::min(size, available);
            return format;
        }
        if (size > available)
            return std::nullopt;
        // Odd sizes get a pad byte: a 5-byte chunk at 12 moves on to 12 + 8 + 5 + 1 = 26.
        at = body + size + (size & 1u);
        if (at > bytes.size())
            return std::nullopt;
    }
    return std::nullopt;
}

std::optional<DecodedWave> WaveDecoder::decode(std::string_view bytes) {
    const auto header = WaveDecoder::header(bytes);
    if (!header || !header->duration())
        return std::nullopt;
    DecodedWave wave;
    wave.channels = header->channels;
    wave.sampleRate = header->sampleRate;
    const std::size_t sampleSize = header->bitsPerSample / 8u;
    // Only whole frames are read, and they lie within dataSize, which header has already cut to
    // the file, so p stays inside the bytes.
    const std::size_t count = header->frameCount() * header->channels;
    wave.samples.resize(count);
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data() + header->dataOffset);
    for (std::size_t i = 0; i < count; ++i, p += sampleSize)
        wave.samples[i] = sampleAt(*header, p);
    return wave;
}

} // namespace oculant

/*
 * Builds WAVE file bytes from a few header fields. make fills them in, bytes lays out the "fmt "
 * chunk, any extra chunks and "data" with little-endian sizes, and silence builds a mono 16-bit
 * file of zeros.
 */
#pragma once

#include <cstdint>
#include <string>
#include <utility>

namespace oculant::test {

// The bytes of a RIFF/WAVE file: a 16-byte "fmt " chunk with the given tag (1 PCM, 3 float,
// 0xFFFE extensible, which gets the 40-byte chunk with `subFormat` in its GUID), then "data".
struct WaveFile {
    std::uint16_t formatTag = 1;
    std::uint16_t channels = 1;
    std::uint32_t sampleRate = 8000;
    std::uint16_t bitsPerSample = 16;
    std::uint16_t subFormat = 1;
    std::string data;
    // Chunks placed between "fmt " and "data".
    std::string extraChunks;

    static WaveFile make(std::uint16_t formatTag, std::uint16_t channels, std::uint32_t sampleRate,
                         std::uint16_t bitsPerSample, std::string data, std::uint16_t subFormat = 1) {
        WaveFile file;
        file.formatTag = formatTag;
        file.channels = channels;
        file.sampleRate = sampleRate;
        file.bitsPerSample = bitsPerSample;
        file.subFormat = subFormat;
        file.data = std::move(data);
        return file;
    }

    // Writes the low 16 bits in little-endian order. put32 writes the low half first.
    static void put16(std::string& out, std::uint32_t value) {
        out.push_back(static_cast<char>(value & 0xFF));
        out.push_back(static_cast<char>((value >> 8) & 0xFF));
    }
    static void put32(std::string& out, std::uint32_t value) {
        put16(out, value & 0xFFFF);
        put16(out, value >> 16);
    }

    std::string bytes() const {
        std::string format;
        put16(format, formatTag);
        put16(format, channels);
        put32(format, sampleRate);
        // The bytes per frame, for example 2 channels × 16/8 = 4, which gives a byte rate of 8000
        // × 4 = 32000.
        const std::uint32_t blockAlign = channels * (bitsPerSample / 8u);
        put32(format, sampleRate * blockAlign);
        put16(format, blockAlign);
        put16(format, bitsPerSample);
        if (formatTag == 0xFFFE) {
            // The extension is 22 bytes: 2 + 4 + 2 + 14. Adding it to the 16 base bytes and the
            // 2-byte size makes the chunk 40 bytes.
            put16(format, 22);
            put16(format, bitsPerSample);
            put32(format, 0);
            put16(format, subFormat);
            format += std::string("\x00\x00\x00\x00\x10\x00\x80\x00\x00\xAA\x00\x38\x9B\x71", 14);
        }
        std::string body = "WAVE";
        body += "fmt ";
        put32(body, static_cast<std::uint32_t>(format.size()));
        body += format;
        // Inserted as given. Each chunk here must carry its own ID and size.
        body += extraChunks;
        body += "data";
        // The data size counts only the real bytes. An odd size gets one pad byte, and that byte
        // is counted in the RIFF size. For 3 bytes of data, the data size is 3 and the body grows
        // by 4.
        put32(body, static_cast<std::uint32_t>(data.size()));
        body += data;
        if (data.size() % 2)
            body.push_back('\0');
        std::string out = "RIFF";
        put32(out, static_cast<std::uint32_t>(body.size()));
        return out + body;
    }

    // `seconds` of 16-bit mono silence at `rate`.
    static std::string silence(double seconds, std::uint32_t rate = 8000) {
        WaveFile file;
        file.sampleRate = rate;
        // The sample count is truncated, then doubled for 2 bytes each. For example, 0.5 s at 8000
        // Hz gives 4000 samples, which is 8000 bytes.
        file.data.assign(static_cast<std::size_t>(seconds * rate) * 2, '\0');
        return file.bytes();
    }
};

} // namespace oculant::test

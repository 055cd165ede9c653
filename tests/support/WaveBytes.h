#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace oculant::test {

// The bytes of a RIFF/WAVE file: a "fmt " chunk (16 bytes, or 40 for the extensible format
// 0xFFFE with `subFormat` in its sub-format GUID) and a "data" chunk of `frames` silent frames.
// `claimedDataSize`, when not 0, is written as the data chunk's size instead of the real one.
struct WaveShape {
    std::uint16_t format = 1;
    std::uint16_t channels = 1;
    std::uint32_t rate = 8000;
    std::uint16_t bits = 16;
    std::size_t frames = 800;
    std::uint16_t subFormat = 1;
    std::uint32_t claimedDataSize = 0;
};

inline std::string waveBytes(const WaveShape& shape) {
    const auto put = [](std::string& out, std::uint32_t value, int width) {
        for (int i = 0; i < width; ++i)
            out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
    };
    const std::uint32_t frameBytes = static_cast<std::uint32_t>(shape.channels) * (shape.bits / 8u);
    const std::string data(shape.frames * frameBytes, '\0');
    std::string fmt;
    put(fmt, shape.format, 2);
    put(fmt, shape.channels, 2);
    put(fmt, shape.rate, 4);
    put(fmt, shape.rate * frameBytes, 4);
    put(fmt, frameBytes, 2);
    put(fmt, shape.bits, 2);
    if (shape.format == 0xFFFE) {
        put(fmt, 22, 2);
        put(fmt, shape.bits, 2);
        put(fmt, 0, 4);
        put(fmt, shape.subFormat, 2);
        fmt += std::string("\x00\x00\x00\x00\x10\x00\x80\x00\x00\xAA\x00\x38\x9B\x71", 14);
    }
    std::string body = "WAVE";
    body += "fmt ";
    put(body, static_cast<std::uint32_t>(fmt.size()), 4);
    body += fmt;
    body += "data";
    put(body, shape.claimedDataSize ? shape.claimedDataSize : static_cast<std::uint32_t>(data.size()), 4);
    body += data;
    std::string out = "RIFF";
    put(out, static_cast<std::uint32_t>(body.size()), 4);
    return out + body;
}

} // namespace oculant::test

#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace oculant::test {

// One PNG chunk: length, type, data and the CRC over type and data.
inline std::string pngChunk(std::string_view type, std::string_view data) {
    std::string chunk;
    const auto put32 = [&chunk](std::uint32_t value) {
        for (int shift = 24; shift >= 0; shift -= 8)
            chunk.push_back(static_cast<char>((value >> shift) & 0xFF));
    };
    put32(static_cast<std::uint32_t>(data.size()));
    const std::string body = std::string(type) + std::string(data);
    chunk += body;
    std::uint32_t crc = 0xFFFFFFFFu;
    for (const char byte : body) {
        crc ^= static_cast<unsigned char>(byte);
        for (int k = 0; k < 8; ++k)
            crc = (crc & 1) ? 0xEDB88320u ^ (crc >> 1) : crc >> 1;
    }
    put32(crc ^ 0xFFFFFFFFu);
    return chunk;
}

// `png` with `chunk` placed right after its IHDR chunk (signature 8 bytes, IHDR 25).
inline std::string withChunkAfterHeader(const std::string& png, const std::string& chunk) {
    return png.substr(0, 33) + chunk + png.substr(33);
}

} // namespace oculant::test

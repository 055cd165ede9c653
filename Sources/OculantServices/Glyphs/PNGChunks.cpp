#include "OculantServices/Glyphs/PNGChunks.h"

#include <array>
#include <cstddef>

namespace oculant {

namespace {

constexpr std::string_view signature{"\x89PNG\r\n\x1a\n", 8};

constexpr std::array<std::uint32_t, 256> crcTable = [] {
    std::array<std::uint32_t, 256> table{};
    for (std::uint32_t n = 0; n < 256; ++n) {
        std::uint32_t c = n;
        for (int k = 0; k < 8; ++k)
            c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        table[n] = c;
    }
    return table;
}();

std::uint32_t crc32(std::string_view bytes) {
    std::uint32_t c = 0xFFFFFFFFu;
    for (const char byte : bytes)
        c = crcTable[(c ^ static_cast<unsigned char>(byte)) & 0xFF] ^ (c >> 8);
    return c ^ 0xFFFFFFFFu;
}

std::uint32_t bigEndian(std::string_view bytes, std::size_t at) {
    std::uint32_t value = 0;
    for (std::size_t i = 0; i < 4; ++i)
        value = (value << 8) | static_cast<unsigned char>(bytes[at + i]);
    return value;
}

} // namespace

std::optional<PNGSummary> scanPNG(std::string_view bytes) {
    if (!bytes.starts_with(signature))
        return std::nullopt;
    PNGSummary summary;
    std::size_t at = signature.size();
    bool first = true;
    while (true) {
        // length, type, data, CRC
        if (bytes.size() - at < 12)
            return std::nullopt;
        const std::uint32_t length = bigEndian(bytes, at);
        if (length > 0x7FFFFFFFu || bytes.size() - at - 12 < length)
            return std::nullopt;
        const std::string_view typeAndData = bytes.substr(at + 4, 4 + static_cast<std::size_t>(length));
        if (crc32(typeAndData) != bigEndian(bytes, at + 8 + length))
            return std::nullopt;
        const std::string_view type = typeAndData.substr(0, 4);
        if (first) {
            if (type != "IHDR" || length != 13)
                return std::nullopt;
            summary.width = bigEndian(bytes, at + 8);
            summary.height = bigEndian(bytes, at + 12);
            first = false;
        } else if (type == "IHDR") {
            return std::nullopt;
        }
        if (type == "acTL")
            summary.animated = true;
        if (type == "IEND")
            return summary;
        at += 12 + static_cast<std::size_t>(length);
    }
}

} // namespace oculant

#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace oculant {

// What the chunk structure of a PNG file says, read before any pixel is decoded.
struct PNGSummary {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    bool animated = false; // an "acTL" chunk: more than one frame

    friend bool operator==(const PNGSummary&, const PNGSummary&) = default;
};

// Walks the chunks of `bytes`: the PNG signature, "IHDR" first, every chunk inside the data and
// with a matching CRC, up to "IEND". Nothing when the bytes are not such a complete PNG (another
// format, truncated, damaged).
std::optional<PNGSummary> scanPNG(std::string_view bytes);

} // namespace oculant

#pragma once

#include <cstdint>
#include <optional>
#include <string>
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

// The pixel format an "IHDR" chunk sets.
struct PNGHeader {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint8_t bitDepth = 0;
    std::uint8_t colourType = 0; // 0 grey, 2 truecolour, 3 indexed, 4 grey and alpha, 6 truecolour and alpha
    std::uint8_t compression = 0;
    std::uint8_t filter = 0;
    std::uint8_t interlace = 0; // 0 none, 1 Adam7

    // A size of at least one pixel each way, a colour type with a bit depth it allows, and
    // the one compression and filter method.
    bool valid() const;
    // The bytes the image data inflates to: each row (of each of the seven passes when
    // interlaced) is a filter byte and the row's samples packed into whole bytes. 0 when not
    // valid, or when the count does not fit in 64 bits.
    std::uint64_t imageDataSize() const;

    friend bool operator==(const PNGHeader&, const PNGHeader&) = default;
};

// The PNG reduced to what decoding its pixels needs: the signature and, in their order, every
// "IDAT", the first "PLTE" and the first "tRNS" when they come before the image data, and the
// first of every other critical chunk ("IHDR", "IEND" and any other whose type starts with a
// capital). Repeats, text, colour profiles and the other ancillary chunks are left out, so that
// a decoder reads each chunk once and inflates nothing but the image. Nothing when the bytes are not a complete PNG (as
// scanPNG), the header is not valid, or the image data is not one zlib stream that inflates to
// exactly imageDataSize() bytes; inflating stops one byte past that size, so a small file that
// inflates to gigabytes costs no more than the image it claims to be.
std::optional<std::string> pixelChunksOnly(std::string_view bytes);

} // namespace oculant

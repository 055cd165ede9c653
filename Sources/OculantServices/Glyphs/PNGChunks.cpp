#include "OculantServices/Glyphs/PNGChunks.h"

#include <zlib.h>

#include <array>
#include <cstddef>
#include <algorithm>
#include <functional>
#include <limits>
#include <set>
#include <vector>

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

// One chunk: its type, its data, and the whole chunk with length and CRC.
struct Chunk {
    std::string_view type;
    std::string_view data;
    std::string_view whole;
};

// Calls `visit` for each chunk from "IHDR" (which must come first, once, 13 bytes long) to
// "IEND"; false when the bytes are not such a complete PNG.
bool walkChunks(std::string_view bytes, const std::function<void(const Chunk&)>& visit) {
    if (!bytes.starts_with(signature))
        return false;
    std::size_t at = signature.size();
    bool first = true;
    while (true) {
        // length, type, data, CRC
        if (bytes.size() - at < 12)
            return false;
        const std::uint32_t length = bigEndian(bytes, at);
        if (length > 0x7FFFFFFFu || bytes.size() - at - 12 < length)
            return false;
        const std::string_view typeAndData = bytes.substr(at + 4, 4 + static_cast<std::size_t>(length));
        if (crc32(typeAndData) != bigEndian(bytes, at + 8 + length))
            return false;
        const std::string_view type = typeAndData.substr(0, 4);
        if (first ? type != "IHDR" || length != 13 : type == "IHDR")
            return false;
        first = false;
        visit({type, typeAndData.substr(4), bytes.substr(at, 12 + static_cast<std::size_t>(length))});
        if (type == "IEND")
            return true;
        at += 12 + static_cast<std::size_t>(length);
    }
}

PNGHeader readHeader(std::string_view data) {
    PNGHeader header;
    header.width = bigEndian(data, 0);
    header.height = bigEndian(data, 4);
    header.bitDepth = static_cast<std::uint8_t>(data[8]);
    header.colourType = static_cast<std::uint8_t>(data[9]);
    header.compression = static_cast<std::uint8_t>(data[10]);
    header.filter = static_cast<std::uint8_t>(data[11]);
    header.interlace = static_cast<std::uint8_t>(data[12]);
    return header;
}

// Samples per pixel of a colour type; 0 for one PNG does not define.
unsigned channels(std::uint8_t colourType) {
    switch (colourType) {
    case 0:
    case 3:
        return 1;
    case 2:
        return 3;
    case 4:
        return 2;
    case 6:
        return 4;
    default:
        return 0;
    }
}

// The filter bytes and packed rows of a `width` × `height` image (or pass); nothing when that
// count does not fit in 64 bits.
std::optional<std::uint64_t> rowsSize(std::uint64_t width, std::uint64_t height, std::uint64_t bitsPerPixel) {
    constexpr std::uint64_t most = std::numeric_limits<std::uint64_t>::max();
    if (width == 0 || height == 0)
        return 0;
    if (bitsPerPixel != 0 && width > (most - 7) / bitsPerPixel)
        return std::nullopt;
    const std::uint64_t row = 1 + (width * bitsPerPixel + 7) / 8;
    if (row > most / height)
        return std::nullopt;
    return height * row;
}

// Whether the zlib stream split over `parts` inflates to exactly `expected` bytes; inflates
// at most one byte more.
bool inflatesTo(const std::vector<std::string_view>& parts, std::uint64_t expected) {
    z_stream stream{};
    if (inflateInit(&stream) != Z_OK)
        return false;
    std::array<unsigned char, 65536> scratch{};
    std::uint64_t inflated = 0;
    int status = Z_OK;
    for (const std::string_view part : parts) {
        // zlib takes no const input; it only reads it.
        stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(part.data()));
        stream.avail_in = static_cast<uInt>(part.size());
        while (stream.avail_in > 0 && status == Z_OK) {
            // Never more room than one byte past what the image needs.
            const std::uint64_t room = std::min<std::uint64_t>(scratch.size(), expected + 1 - inflated);
            stream.next_out = scratch.data();
            stream.avail_out = static_cast<uInt>(room);
            status = inflate(&stream, Z_NO_FLUSH);
            inflated += room - stream.avail_out;
            if (inflated > expected || (status != Z_OK && status != Z_STREAM_END))
                break;
        }
        if (inflated > expected || status != Z_OK)
            break;
    }
    inflateEnd(&stream);
    return status == Z_STREAM_END && inflated == expected;
}

} // namespace

std::optional<PNGSummary> scanPNG(std::string_view bytes) {
    PNGSummary summary;
    const bool complete = walkChunks(bytes, [&summary](const Chunk& chunk) {
        if (chunk.type == "IHDR") {
            summary.width = bigEndian(chunk.data, 0);
            summary.height = bigEndian(chunk.data, 4);
        }
        if (chunk.type == "acTL")
            summary.animated = true;
    });
    return complete ? std::optional(summary) : std::nullopt;
}

bool PNGHeader::valid() const {
    if (width == 0 || height == 0 || width > 0x7FFFFFFFu || height > 0x7FFFFFFFu || compression != 0 ||
        filter != 0 || interlace > 1)
        return false;
    switch (colourType) {
    case 0:
        return bitDepth == 1 || bitDepth == 2 || bitDepth == 4 || bitDepth == 8 || bitDepth == 16;
    case 3:
        return bitDepth == 1 || bitDepth == 2 || bitDepth == 4 || bitDepth == 8;
    case 2:
    case 4:
    case 6:
        return bitDepth == 8 || bitDepth == 16;
    default:
        return false;
    }
}

std::uint64_t PNGHeader::imageDataSize() const {
    if (!valid())
        return 0;
    const std::uint64_t bitsPerPixel = std::uint64_t{channels(colourType)} * bitDepth;
    if (interlace == 0)
        return rowsSize(width, height, bitsPerPixel).value_or(0);
    // Adam7: each pass's first column and row, and its steps across and down.
    constexpr std::uint64_t passes[7][4] = {{0, 0, 8, 8}, {4, 0, 8, 8}, {0, 4, 4, 8}, {2, 0, 4, 4},
                                            {0, 2, 2, 4}, {1, 0, 2, 2}, {0, 1, 1, 2}};
    std::uint64_t size = 0;
    for (const auto& [x, y, across, down] : passes) {
        const std::uint64_t columns = width > x ? (width - x + across - 1) / across : 0;
        const std::uint64_t rows = height > y ? (height - y + down - 1) / down : 0;
        const auto pass = rowsSize(columns, rows, bitsPerPixel);
        if (!pass || *pass > std::numeric_limits<std::uint64_t>::max() - size)
            return 0;
        size += *pass;
    }
    return size;
}

std::optional<std::string> pixelChunksOnly(std::string_view bytes) {
    std::optional<PNGHeader> header;
    std::vector<std::string_view> imageData;
    std::string kept(signature);
    std::set<std::string_view> keptTypes;
    const bool complete = walkChunks(bytes, [&](const Chunk& chunk) {
        if (chunk.type == "IHDR")
            header = readHeader(chunk.data);
        if (chunk.type == "IDAT")
            imageData.push_back(chunk.data);
        // Every part of the image data; of every other chunk only the first, and the palette and
        // transparency only where they count, before the image data. A decoder handed the
        // repeats would read and warn of each, for nothing.
        const bool critical = chunk.type[0] >= 'A' && chunk.type[0] <= 'Z';
        const bool beforeImage = (chunk.type == "PLTE" || chunk.type == "tRNS") && imageData.empty();
        const bool needed = chunk.type == "IDAT" || beforeImage ||
                            (critical && chunk.type != "PLTE" && chunk.type != "IDAT");
        if (needed && (chunk.type == "IDAT" || keptTypes.insert(chunk.type).second))
            kept += chunk.whole;
    });
    if (!complete || !header || !header->valid())
        return std::nullopt;
    const std::uint64_t size = header->imageDataSize();
    if (size == 0 || !inflatesTo(imageData, size))
        return std::nullopt;
    return kept;
}

} // namespace oculant

#include "OculantControl/Protocol/InputError.h"
#include "OculantServices/Glyphs/CustomGlyphStoring.h"
#include "OculantServices/Glyphs/PNGChunks.h"
#include "OculantPlatform/Foundation/Files.h"

#include "support/PNGChunks.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace oculant;
using namespace oculant::test;

namespace {

// What readInput says about a path: the bytes' size, the refusal's sentence or "FileError".
std::string inputOutcome(const std::filesystem::path& path) {
    try {
        return std::to_string(CustomGlyphStoring::readInput(path).size()) + " bytes";
    } catch (const InputError& error) {
        return error.what();
    } catch (const FileError&) {
        return "FileError";
    }
}

// A minimal chunk stream; the pixel data need not decode, only the structure counts here.
std::string png(std::uint32_t width, std::uint32_t height, bool animated = false) {
    std::string bytes("\x89PNG\r\n\x1a\n", 8);
    std::string header;
    for (const std::uint32_t value : {width, height})
        for (int shift = 24; shift >= 0; shift -= 8)
            header.push_back(static_cast<char>((value >> shift) & 0xFF));
    header += std::string("\x08\x06\x00\x00\x00", 5);
    bytes += pngChunk("IHDR", header);
    if (animated)
        bytes += pngChunk("acTL", std::string("\x00\x00\x00\x02\x00\x00\x00\x00", 8));
    bytes += pngChunk("IDAT", "x");
    bytes += pngChunk("IEND", "");
    return bytes;
}

} // namespace

TEST(CustomGlyphInput, ReadsOnlyRegularFilesOfOneToTwoMillionBytes) {
    TempDir dir;
    writeFile(dir / "exact.png", std::string(2'000'000, 'x'));
    writeFile(dir / "over.png", std::string(2'000'001, 'x'));
    writeFile(dir / "empty.png", "");
    std::filesystem::create_symlink(dir / "exact.png", dir / "link.png");
    std::filesystem::create_directory(dir / "folder.png");
    ASSERT_EQ(::mkfifo((dir / "pipe.png").c_str(), 0600), 0);

    const struct {
        std::filesystem::path path;
        std::string expected;
    } cases[] = {
        {dir / "exact.png", "2000000 bytes"},
        {dir / "over.png", "Choose a PNG up to 2 MB."},
        {dir / "empty.png", "Choose a PNG up to 2 MB."},
        {dir / "link.png", "Choose a regular PNG file."},
        {dir / "folder.png", "Choose a regular PNG file."},
        // Opened without waiting for a writer, and refused.
        {dir / "pipe.png", "Choose a regular PNG file."},
        {"relative.png", "Choose a regular PNG file."},
        {"", "Choose a regular PNG file."},
        {dir / "missing.png", "FileError"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(inputOutcome(c.path), c.expected) << c.path;
}

TEST(CustomGlyphInput, ChunkScanTellsStaticCompletePNGs) {
    EXPECT_EQ(scanPNG(png(32, 30)), (PNGSummary{32, 30, false}));
    EXPECT_EQ(scanPNG(png(513, 10, true)), (PNGSummary{513, 10, true}));
    const std::string whole = png(16, 16);
    EXPECT_FALSE(scanPNG(whole.substr(0, whole.size() - 1))) << "truncated";
    EXPECT_FALSE(scanPNG(whole.substr(0, whole.size() - 12))) << "no IEND";
    std::string damaged = whole;
    damaged[20] ^= 1; // inside IHDR's data
    EXPECT_FALSE(scanPNG(damaged)) << "CRC";
    EXPECT_FALSE(scanPNG("GIF89a\x01\x00\x01\x00")) << "another format";
    EXPECT_FALSE(scanPNG(""));
    std::string lying = whole;
    lying[8] = '\x7f'; // IHDR claims a length far past the end
    EXPECT_FALSE(scanPNG(lying));
}

TEST(CustomGlyphInput, HeadersTellTheInflatedImageDataSize) {
    const struct {
        PNGHeader header;
        std::uint64_t size;
    } cases[] = {
        {{16, 16, 8, 6}, 16 * (1 + 64)},
        {{16, 16, 16, 2}, 16 * (1 + 96)},
        {{10, 3, 1, 0}, 3 * (1 + 2)},
        {{9, 2, 4, 3}, 2 * (1 + 5)},
        {{512, 512, 16, 6}, 512 * (1 + 4096)},
        // Adam7: passes of 1, 1, 2, 2, 4, 4 and 8 pixels a row over 1, 1, 1, 2, 2, 4 and 4 rows.
        {{8, 8, 8, 0, 0, 0, 1}, 2 + 2 + 3 + 2 * 3 + 2 * 5 + 4 * 5 + 4 * 9},
        // A pass with no pixels has no filter bytes either.
        {{1, 1, 8, 6, 0, 0, 1}, 1 + 4},
        // Not a header PNG defines: no size.
        {{16, 16, 16, 3}, 0},
        {{16, 16, 4, 2}, 0},
        {{0, 16, 8, 6}, 0},
        {{16, 16, 8, 6, 1}, 0},
        {{16, 16, 8, 6, 0, 0, 2}, 0},
        // The largest sides a header may claim: counted without wrapping, or not at all.
        {{0x7FFFFFFF, 1, 16, 6}, 1 + 0x7FFFFFFFull * 8},
        {{0x7FFFFFFF, 0x7FFFFFFF, 1, 0}, 0x7FFFFFFFull * (1 + 0x10000000ull)},
        {{0x7FFFFFFF, 0x7FFFFFFF, 16, 6}, 0},
        {{0x7FFFFFFF, 0x7FFFFFFF, 16, 6, 0, 0, 1}, 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.header.imageDataSize(), c.size)
            << c.header.width << "x" << c.header.height << " depth " << int(c.header.bitDepth) << " type "
            << int(c.header.colourType) << " interlace " << int(c.header.interlace);
}

// A decoder is given only the chunks that make the pixels, and only image data that inflates to
// exactly what the header needs: text, profiles and data past the image are never inflated.
TEST(CustomGlyphInput, OnlyThePixelChunksOfAPNGWhoseDataInflatesToTheImageGoOn) {
    const std::string rows(16 * (1 + 64), '\x7F');
    const std::string data = zlibStream(rows);
    const std::string palette = pngChunk("PLTE", std::string(6, '\x10'));
    const std::string key = pngChunk("tRNS", std::string(6, '\0'));
    const std::string text = pngChunk("tEXt", std::string("Comment\0hello", 13));
    const std::string profile = pngChunk("iCCP", std::string("p\0\0", 3) + zlibStream("profile"));
    const std::string hugeText = pngChunk("zTXt", std::string("Comment\0\0", 9) + zlibOfPrefixAndZeros("", 64));

    const std::string plain = rawPNG(16, 16, 8, 6, data);
    EXPECT_EQ(pixelChunksOnly(plain), plain);
    EXPECT_EQ(pixelChunksOnly(rawPNG(16, 16, 8, 6, data, text + profile + key + hugeText)),
              rawPNG(16, 16, 8, 6, data, key));
    EXPECT_EQ(pixelChunksOnly(rawPNG(16, 16, 8, 6, data, palette + text)), rawPNG(16, 16, 8, 6, data, palette));

    // Each chunk goes on once, the palette and the key only before the image data; every part of
    // the image data goes on.
    const std::string otherPalette = pngChunk("PLTE", std::string(6, '\x20'));
    const std::string otherKey = pngChunk("tRNS", std::string(6, '\x01'));
    std::string keys;
    for (int copy = 0; copy < 1000; ++copy)
        keys += key;
    const std::string twoParts = pngChunk("IDAT", data.substr(0, 10)) + pngChunk("IDAT", data.substr(10));
    const auto withImageData = [](const std::string& png, const std::string& imageData) {
        // The one IDAT of rawPNG's output replaced; IEND (12 bytes) after it.
        const std::size_t at = png.rfind("IDAT") - 4;
        return png.substr(0, at) + imageData + png.substr(png.size() - 12);
    };
    const struct {
        const char* name;
        std::string bytes;
        std::string kept;
    } kept[] = {
        {"a key repeated", rawPNG(16, 16, 8, 6, data, keys), rawPNG(16, 16, 8, 6, data, key)},
        {"a second palette and key", rawPNG(16, 16, 8, 6, data, palette + key + otherPalette + otherKey),
         rawPNG(16, 16, 8, 6, data, palette + key)},
        {"image data in two parts", withImageData(rawPNG(16, 16, 8, 6, data, key), twoParts),
         withImageData(rawPNG(16, 16, 8, 6, data, key), twoParts)},
        {"a key after the image data", withImageData(rawPNG(16, 16, 8, 6, data), pngChunk("IDAT", data) + key),
         rawPNG(16, 16, 8, 6, data)},
    };
    for (const auto& c : kept) {
        // Compared whole, told by size: a thousand chunks make no readable message.
        const auto reduced = pixelChunksOnly(c.bytes);
        EXPECT_TRUE(reduced == c.kept) << c.name << ": " << (reduced ? reduced->size() : 0) << " bytes kept, "
                                       << c.kept.size() << " expected";
    }

    const struct {
        const char* name;
        std::string bytes;
    } refused[] = {
        {"one byte short", rawPNG(16, 16, 8, 6, zlibStream(rows.substr(1)))},
        {"one byte over", rawPNG(16, 16, 8, 6, zlibStream(rows + "x"))},
        {"gigabytes past the image", rawPNG(16, 16, 8, 6, zlibOfPrefixAndZeros(rows, 1800))},
        {"not zlib", rawPNG(16, 16, 8, 6, rows)},
        {"cut short", rawPNG(16, 16, 8, 6, data.substr(0, data.size() - 6))},
        {"a header PNG does not define", rawPNG(16, 16, 16, 3, data)},
        {"no image data", rawPNG(16, 16, 8, 6, "").substr(0, 33) + pngChunk("IEND", "")},
        {"not a PNG", "GIF89a"},
    };
    for (const auto& c : refused)
        EXPECT_FALSE(pixelChunksOnly(c.bytes)) << c.name;
}

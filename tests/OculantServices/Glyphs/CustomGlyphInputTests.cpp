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

#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace oculant {

// One bitmap of a picture: premultiplied RGBA, 8 bits per channel, red first, rows of
// width × 4 bytes with nothing between them.
struct GlyphBitmap {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> pixels;

    std::size_t byteCount() const { return static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4; }
    bool isValid() const { return width > 0 && height > 0 && pixels.size() == byteCount(); }

    friend bool operator==(const GlyphBitmap&, const GlyphBitmap&) = default;
};

// A menu-bar picture of 16 × 15 points, held without any toolkit: its bitmaps in order (1x,
// then 2x), whether it is a template (only its alpha counts; the shell tints it to match the
// menu bar) and what a screen reader says for it. A value: every copy is independent.
struct GlyphImage {
    static constexpr double pointWidth = 16;
    static constexpr double pointHeight = 15;

    std::vector<GlyphBitmap> representations;
    bool isTemplate = false;
    std::string accessibilityDescription;

    friend bool operator==(const GlyphImage&, const GlyphImage&) = default;
};

} // namespace oculant

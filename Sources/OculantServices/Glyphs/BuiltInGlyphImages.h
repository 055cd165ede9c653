#pragma once

#include "OculantServices/Glyphs/Glyph.h"
#include "OculantServices/Glyphs/GlyphImage.h"

#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace oculant {

class GlyphImageDecoding;

// The pictures of the built-in glyphs' frames, read from the resource bundle's
// "MenuBar/<raw value>/<raw value>-<frame>.png" and "...@2x.png" and kept once loaded. The
// application makes one for the process; it lives on the main thread and has no lock.
class BuiltInGlyphImages {
public:
    BuiltInGlyphImages(std::filesystem::path bundle, std::shared_ptr<const GlyphImageDecoding> decoder);

    // The frame's template image, 16 × 15 points with its 1x and 2x bitmaps, described as
    // "Oculant, <label>". The caller owns the copy it gets. Nothing when a file is missing,
    // unreadable or does not decode; nothing is kept then, so the next call reads again.
    std::optional<GlyphImage> image(Glyph glyph, std::string_view frame);

    // The file of one representation (`suffix` "" or "@2x").
    std::filesystem::path resourcePath(Glyph glyph, std::string_view frame, std::string_view suffix) const;

    // Pictures are small: a file larger than this is not one of ours.
    static constexpr std::size_t fileLimit = 256 * 1024;

private:
    std::filesystem::path m_bundle;
    std::shared_ptr<const GlyphImageDecoding> m_decoder;
    std::map<std::string, GlyphImage, std::less<>> m_imageCache;
};

} // namespace oculant

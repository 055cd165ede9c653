/*
 * Loads a built-in glyph frame's 1x and 2x PNGs from the bundle and decodes them with the shared
 * decoder. The finished image is cached by glyph and frame, so later calls for the same pair
 * return a copy without reading the disk.
 */
#include "OculantServices/Glyphs/BuiltInGlyphImages.h"

#include "OculantServices/Glyphs/GlyphImageDecoding.h"
#include "OculantPlatform/Foundation/Files.h"

#include <array>

namespace oculant {

BuiltInGlyphImages::BuiltInGlyphImages(std::filesystem::path bundle, std::shared_ptr<const GlyphImageDecoding> decoder)
    : m_bundle(std::move(bundle)), m_decoder(std::move(decoder)) {}

std::filesystem::path BuiltInGlyphImages::resourcePath(Glyph glyph, std::string_view frame,
                                                       std::string_view suffix) const {
    const std::string raw(rawValue(glyph));
    return m_bundle / "MenuBar" / raw / (raw + "-" + std::string(frame) + std::string(suffix) + ".png");
}

std::optional<GlyphImage> BuiltInGlyphImages::image(Glyph glyph, std::string_view frame) {
    const std::string key = std::string(rawValue(glyph)) + "/" + std::string(frame);
    if (const auto cached = m_imageCache.find(key); cached != m_imageCache.end())
        return cached->second;

    GlyphImage image;
    // The 1x bitmap is read first, then the 2x. If either one fails, the whole image fails and
    // nothing is cached, so a later call tries both again.
    for (const std::string_view suffix : std::array<std::string_view, 2>{"", "@2x"}) {
        const auto bytes = readBoundedFileQuietly(resourcePath(glyph, frame, suffix), fileLimit);
        if (!bytes)
            return std::nullopt;
        auto bitmap = m_decoder->decodePNG(*bytes);
        if (!bitmap || !bitmap->isValid())
            return std::nullopt;
        image.representations.push_back(std::move(*bitmap));
    }
    image.isTemplate = true;
    image.accessibilityDescription = "Oculant, " + std::string(label(glyph));
    // emplace stores the image, and the copy returned is taken from the cached entry.
    return m_imageCache.emplace(key, std::move(image)).first->second;
}

} // namespace oculant

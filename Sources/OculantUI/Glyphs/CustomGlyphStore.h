#pragma once

#include "OculantServices/Glyphs/CustomGlyphStoring.h"

#include <QImage>

#include <filesystem>

namespace oculant {

// The imported icons on Qt's image classes. Decoding first walks the PNG's chunks without
// decoding anything (one image, not animated, complete, intact, 1 to 512 pixels each way) and
// checks that its image data inflates to exactly what its header needs, then hands the image
// reader only the chunks that make the pixels, so the reader only ever sees a small static PNG
// with nothing more to inflate. A picture the reader does not fully write is refused.
class CustomGlyphStore final : public CustomGlyphStoring {
public:
    // `directory`: the state directory; icons live in its "glyphs" folder.
    explicit CustomGlyphStore(std::filesystem::path directory);

    std::string render(std::string_view data) const override;
    CustomGlyph store(std::string_view rendered, const std::string& name) override;
    GlyphImage image(const CustomGlyph& glyph) const override;
    void remove(const CustomGlyph& glyph) override;

    // The steps, for the store and its tests. Each throws InputError with its sentence.
    // A validated picture.
    static QImage decode(std::string_view data);
    // The picture has at least one pixel of alpha 0 and one of any other alpha.
    static void validateAlpha(const QImage& picture);
    // The picture fitted whole and centred into width × height pixels, smoothly scaled, then
    // black wherever it has alpha.
    static QImage canvas(const QImage& picture, int width, int height);

    static constexpr int maximumSide = 512;
    static constexpr int storedWidth = 32;
    static constexpr int storedHeight = 30;

private:
    std::filesystem::path m_directory;
};

} // namespace oculant

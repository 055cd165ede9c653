/*
 * Loads every frame of every built-in glyph from the built bundle through the Qt decoder. Each
 * must come back as a template with 16 × 15 and 32 × 30 bitmaps, black pixels, at least 21 visible
 * pixels at 2x and an accessibility label naming the glyph.
 */
#include "OculantServices/Glyphs/BuiltInGlyphImages.h"
#include "OculantUI/Glyphs/QtGlyphImageDecoder.h"
#include "support/BuiltBundle.h"

#include <gtest/gtest.h>

using namespace oculant;
using oculant::test::builtBundle;

TEST(BundledGlyphFrames, EveryFrameLoadsAsATwoRepresentationTemplate) {
    BuiltInGlyphImages images(builtBundle, std::make_shared<QtGlyphImageDecoder>());
    int files = 0;
    for (const Glyph glyph : allGlyphs) {
        for (const std::string_view frame : frames(glyph)) {
            SCOPED_TRACE(std::string(rawValue(glyph)) + "/" + std::string(frame));
            const auto image = images.image(glyph, frame);
            ASSERT_TRUE(image);
            ASSERT_EQ(image->representations.size(), 2u);
            EXPECT_EQ(image->representations[0].width, 16);
            EXPECT_EQ(image->representations[0].height, 15);
            EXPECT_EQ(image->representations[1].width, 32);
            EXPECT_EQ(image->representations[1].height, 30);
            EXPECT_TRUE(image->isTemplate);
            EXPECT_EQ(image->accessibilityDescription, "Oculant, " + std::string(label(glyph)));
            // Black on transparent, and something is drawn.
            int visible = 0;
            const auto& pixels = image->representations[1].pixels;
            // Pixels are four bytes each; the first three ORed to 0 means black.
            for (std::size_t i = 0; i < pixels.size(); i += 4) {
                EXPECT_EQ(pixels[i] | pixels[i + 1] | pixels[i + 2], 0);
                visible += pixels[i + 3] > 0;
            }
            EXPECT_GT(visible, 20);
            // Two bitmaps per frame, so 36 means 18 frames across all glyphs.
            files += 2;
        }
    }
    EXPECT_EQ(files, 36);
    // Frames differ where the animation needs them to.
    EXPECT_NE(images.image(Glyph::bugEyes, "look-left"), images.image(Glyph::bugEyes, "look-right"));
    EXPECT_NE(images.image(Glyph::spiralEyes, "on0"), images.image(Glyph::spiralEyes, "on1"));
    // An unknown frame name gives no image rather than failing.
    EXPECT_FALSE(images.image(Glyph::can, "no-such-frame"));
}

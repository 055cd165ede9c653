/*
 * Tests BuiltInGlyphImages, which finds the 1x and @2x PNG files of a glyph frame under a resource
 * root, decodes them through an injected decoder and keeps the result for later calls. The fake
 * decoder counts its decodes, which shows whether a call was served without reading files. A
 * failed load must not be kept, and each kept frame must hold its own files' pixels.
 */
#include "OculantServices/Glyphs/BuiltInGlyphImages.h"

#include "support/FakeServices.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

using namespace oculant;
using namespace oculant::test;

namespace {

// Fixture with a temporary resource root, a counting fake decoder and the instance under test.
// They are declared in that order so that images is built after the two members it uses.
struct Bundle {
    TempDir root;
    std::shared_ptr<FakeGlyphImageDecoder> decoder = std::make_shared<FakeGlyphImageDecoder>();
    BuiltInGlyphImages images{root.path(), decoder};

    // Writes the file where images will look for it by asking images itself for the path.
    void put(Glyph glyph, std::string_view frame, std::string_view suffix, const std::string& contents) {
        writeFile(images.resourcePath(glyph, frame, suffix), contents);
    }
    void putBoth(Glyph glyph, std::string_view frame) {
        // The tests expect the contents "16x15" and "32x30" back as images of those sizes.
        put(glyph, frame, "", "16x15");
        put(glyph, frame, "@2x", "32x30");
    }
};

} // namespace

TEST(BuiltInGlyphImages, LoadsBothRepresentationsAsATemplateOnce) {
    Bundle bundle;
    EXPECT_EQ(bundle.images.resourcePath(Glyph::bugEyes, "look-left", "@2x"),
              bundle.root.path() / "MenuBar/bug-eyes/bug-eyes-look-left@2x.png");
    bundle.putBoth(Glyph::bugEyes, "look-left");

    auto first = bundle.images.image(Glyph::bugEyes, "look-left");
    ASSERT_TRUE(first);
    ASSERT_EQ(first->representations.size(), 2u);
    EXPECT_EQ(first->representations[0].width, 16);
    EXPECT_EQ(first->representations[1].height, 30);
    EXPECT_TRUE(first->isTemplate);
    EXPECT_EQ(first->accessibilityDescription, "Oculant, Bug eyes");
    // One decode is made per representation.
    EXPECT_EQ(bundle.decoder->decodes, 2);

    // The caller's copy is its own: changing it leaves what the next call returns alone, and the
    // next call reads no file.
    first->isTemplate = false;
    first->representations[0].pixels[0] = 255;
    // With the files gone, a successful second call can only come from what the first call kept.
    std::filesystem::remove_all(bundle.root.path() / "MenuBar");
    const auto second = bundle.images.image(Glyph::bugEyes, "look-left");
    ASSERT_TRUE(second);
    EXPECT_TRUE(second->isTemplate);
    // The pixel written into the first result did not reach the kept image.
    EXPECT_EQ(second->representations[0].pixels[0], 0);
    // The count is still 2, so the second call decoded nothing.
    EXPECT_EQ(bundle.decoder->decodes, 2);
}

TEST(BuiltInGlyphImages, AFailedLoadIsNotKeptAndIsRetried) {
    struct Case {
        const char* name;
        const char* plain;  // nullptr: no file
        const char* retina;
    };
    const Case cases[] = {
        {"missing 1x", nullptr, "32x30"},
        {"missing 2x", "16x15", nullptr},
        {"undecodable 2x", "16x15", "not a png"},
        {"undecodable 1x", "garbage", "32x30"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bundle bundle;
        if (c.plain)
            bundle.put(Glyph::can, "blink", "", c.plain);
        if (c.retina)
            bundle.put(Glyph::can, "blink", "@2x", c.retina);
        // A single missing or undecodable representation fails the whole image.
        EXPECT_FALSE(bundle.images.image(Glyph::can, "blink"));
        bundle.putBoth(Glyph::can, "blink");
        // Once both files are good, the same instance loads them, so the earlier failure was not
        // kept.
        EXPECT_TRUE(bundle.images.image(Glyph::can, "blink"));
    }
}

// Every frame of every glyph, asked for in one order and then in another from one instance, is
// what a fresh instance reads from the files. Each frame's files have a width of their own here,
// so a frame kept under another's name shows.
TEST(BuiltInGlyphImages, KeptFramesAreTheFilesOwn) {
    Bundle bundle;
    std::vector<std::pair<Glyph, std::string_view>> all;
    // Each frame gets its own width, counting up from 16, so two frames swapped in the cache would
    // compare unequal.
    int width = 16;
    for (const Glyph glyph : allGlyphs)
        for (const auto frame : frames(glyph)) {
            bundle.put(glyph, frame, "", std::to_string(width) + "x15");
            bundle.put(glyph, frame, "@2x", std::to_string(2 * width) + "x30");
            all.emplace_back(glyph, frame);
            ++width;
        }
    // The second pass in reverse order catches a kept entry that depends on which frame was asked
    // for first.
    std::vector<std::pair<Glyph, std::string_view>> reversed(all.rbegin(), all.rend());
    for (const auto* order : {&all, &reversed})
        for (const auto& [glyph, frame] : *order) {
            SCOPED_TRACE(std::string(rawValue(glyph)) + "-" + std::string(frame));
            const auto kept = bundle.images.image(glyph, frame);
            // A new instance has nothing kept and must read the files, which gives the reference
            // to compare against.
            const auto fresh = BuiltInGlyphImages(bundle.root.path(), bundle.decoder).image(glyph, frame);
            ASSERT_TRUE(kept && fresh);
            EXPECT_EQ(*kept, *fresh);
        }
}

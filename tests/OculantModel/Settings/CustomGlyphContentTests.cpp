/*
 * Checks the pure functions of CustomGlyphContent that turn the custom glyph fields of AppSettings
 * into the titles, enabled states and shown flags of a settings page. Each table row fills
 * customGlyph, customIdleGlyph and useCustomGlyph on a fresh AppSettings and compares every
 * function's result against that row. The detail texts take an optional name rather than settings,
 * so they are checked once after the loop.
 */
#include "OculantModel/Settings/CustomGlyphContent.h"

#include <gtest/gtest.h>

using namespace oculant;

TEST(CustomGlyphContent, RowsAndEnabling) {
    const CustomGlyph active{UUID::random(), "eyes.png"};
    const CustomGlyph idle{UUID::random(), "closed.png"};
    struct Case {
        const char* name;
        std::optional<CustomGlyph> active;
        std::optional<CustomGlyph> idle;
        bool useCustom;
        bool importing;
        const char* activeTitle;
        const char* idleTitle;
        bool switchEnabled;
        bool importIdle;
        bool remove;
        bool removeIdle;
    };
    // Read across the rows: the switch is enabled when an active glyph is stored or the switch is
    // already on, so a switch left on without an icon can still be turned off. Idle import needs
    // an active glyph and no import running. Remove shows for either stored glyph, and remove-idle
    // only for the idle one.
    const Case cases[] = {
        {"nothing stored", std::nullopt, std::nullopt, false, false, "No active PNG", "Use active PNG while idle", false,
         false, false, false},
        {"switch on without an icon can be turned off", std::nullopt, std::nullopt, true, false, "No active PNG",
         "Use active PNG while idle", true, false, false, false},
        {"only active", active, std::nullopt, false, false, "eyes.png", "Use active PNG while idle", true, true, true,
         false},
        {"only idle", std::nullopt, idle, false, false, "No active PNG", "closed.png", false, false, true, true},
        {"both", active, idle, true, false, "eyes.png", "closed.png", true, true, true, true},
        {"importing", active, idle, true, true, "eyes.png", "closed.png", true, false, true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh AppSettings per case keeps one row's glyphs from leaking into the next.
        AppSettings settings;
        settings.customGlyph = c.active;
        settings.customIdleGlyph = c.idle;
        settings.useCustomGlyph = c.useCustom;
        EXPECT_EQ(CustomGlyphContent::activeTitle(settings), c.activeTitle);
        EXPECT_EQ(CustomGlyphContent::idleTitle(settings), c.idleTitle);
        EXPECT_EQ(CustomGlyphContent::switchEnabled(settings), c.switchEnabled);
        EXPECT_EQ(CustomGlyphContent::importIdleEnabled(settings, c.importing), c.importIdle);
        EXPECT_EQ(CustomGlyphContent::removeShown(settings), c.remove);
        EXPECT_EQ(CustomGlyphContent::removeIdleShown(settings), c.removeIdle);
    }
    // With no stored name, each detail falls back to a fixed label. The idle label marks the idle
    // PNG as optional.
    EXPECT_EQ(CustomGlyphContent::activeDetail(std::nullopt), "Active PNG");
    EXPECT_EQ(CustomGlyphContent::idleDetail(std::nullopt), "Idle PNG (optional)");
    // The unloadable text passed in as a name comes back unchanged, so the row can show it in
    // place of a file name.
    EXPECT_EQ(CustomGlyphContent::activeDetail(std::string(CustomGlyphContent::unloadableText)),
              CustomGlyphContent::unloadableText);
}

/*
 * Checks MenuBarContent, the rules and labels of the menu bar settings page. Static functions read
 * AppSettings to decide which controls are enabled, list the picker titles and tell which glyph
 * tile is selected. Others return changed copies of the settings for the dimming switch and for
 * tile presses. previewFrame picks an animation frame from an absolute time, so every tile's
 * preview stays in step.
 */
#include "OculantModel/Settings/MenuBarContent.h"

#include <gtest/gtest.h>

using namespace oculant;

TEST(MenuBarContent, EnablingRules) {
    struct Case {
        const char* name;
        bool useCustom;
        Glyph glyph;
        bool countdown;
        CountdownFormat format;
        bool animation;
        bool countdownChoices;
        bool hourCycle;
    };
    // Animation is off while the imported PNG is in use or for the cat cans glyph. Countdown
    // choices need countdown on, and the hour cycle needs countdown on with the end-time format as
    // well.
    const Case cases[] = {
        {"defaults", false, Glyph::bugEyes, false, CountdownFormat::compact, true, false, false},
        {"imported PNG in use", true, Glyph::bugEyes, false, CountdownFormat::compact, false, false, false},
        {"cat cans", false, Glyph::catCans, false, CountdownFormat::compact, false, false, false},
        {"countdown, compact", false, Glyph::can, true, CountdownFormat::compact, true, true, false},
        {"countdown, clock", false, Glyph::can, true, CountdownFormat::clock, true, true, false},
        {"countdown, end time", false, Glyph::spiralEyes, true, CountdownFormat::endTime, true, true, true},
        {"end time without countdown", false, Glyph::can, false, CountdownFormat::endTime, true, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        AppSettings settings;
        settings.useCustomGlyph = c.useCustom;
        settings.glyph = c.glyph;
        settings.countdown = c.countdown;
        settings.countdownFormat = c.format;
        EXPECT_EQ(MenuBarContent::animationEnabled(settings), c.animation);
        EXPECT_EQ(MenuBarContent::countdownChoicesEnabled(settings), c.countdownChoices);
        EXPECT_EQ(MenuBarContent::hourCycleEnabled(settings), c.hourCycle);
    }
}

TEST(MenuBarContent, PickerLabels) {
    using Titles = std::vector<std::string>;
    // The seconds setting changes the sample texts. With automatic, only the clock form shows
    // seconds; show adds "0s" to the compact form; hide drops seconds from the clock form.
    EXPECT_EQ(pickerTitles(MenuBarContent::formatItems(CountdownSeconds::automatic)),
              (Titles{"Compact \u00b7 1h 30m", "Clock \u00b7 1:30:00", "End time"}));
    EXPECT_EQ(pickerTitles(MenuBarContent::formatItems(CountdownSeconds::show)),
              (Titles{"Compact \u00b7 1h 30m 0s", "Clock \u00b7 1:30:00", "End time"}));
    EXPECT_EQ(pickerTitles(MenuBarContent::formatItems(CountdownSeconds::hide)),
              (Titles{"Compact \u00b7 1h 30m", "Clock \u00b7 1:30", "End time"}));
    EXPECT_EQ(pickerTitles(MenuBarContent::motionItems()), (Titles{"Subtle", "Lively", "Off"}));
    EXPECT_EQ(pickerTitles(MenuBarContent::secondsItems()), (Titles{"Format default", "Show", "Hide"}));
    EXPECT_EQ(pickerTitles(MenuBarContent::hourCycleItems()), (Titles{"Use locale setting", "12-hour", "24-hour"}));
    EXPECT_EQ(pickerTitles(MenuBarContent::textSizeItems()), (Titles{"Small", "Standard"}));
}

TEST(MenuBarContent, TilesAndIdleDimming) {
    AppSettings settings;
    settings.glyph = Glyph::can;
    EXPECT_TRUE(MenuBarContent::tileSelected(settings, Glyph::can));
    EXPECT_FALSE(MenuBarContent::tileSelected(settings, Glyph::bugEyes));

    settings.useCustomGlyph = true;
    settings.customGlyphDimIdle = true;
    settings.lowOpacityIdle = false;
    // While the imported PNG is in use, no built-in tile counts as selected.
    for (const Glyph glyph : allGlyphs)
        EXPECT_FALSE(MenuBarContent::tileSelected(settings, glyph));
    // The switch works on the imported PNG's dimming while it is in use.
    EXPECT_TRUE(MenuBarContent::dimIdle(settings));
    // Turning the switch off clears both dimming flags, the PNG's and the built-in one.
    const AppSettings undimmed = MenuBarContent::settingDimIdle(settings, false);
    EXPECT_FALSE(undimmed.customGlyphDimIdle);
    EXPECT_FALSE(undimmed.lowOpacityIdle);

    // A tile leaves the imported PNG in the same change and then sets the built-in dimming.
    const AppSettings pressed = MenuBarContent::pressingTile(settings, Glyph::catCans);
    EXPECT_FALSE(pressed.useCustomGlyph);
    EXPECT_EQ(pressed.glyph, Glyph::catCans);
    EXPECT_EQ(pressed.motion, settings.motion);
    // Built-in dimming was off, so the pressed settings read as undimmed even though the PNG's
    // flag is still on.
    EXPECT_FALSE(MenuBarContent::dimIdle(pressed));
    // Turning dimming on sets both flags.
    const AppSettings dimmed = MenuBarContent::settingDimIdle(pressed, true);
    EXPECT_TRUE(dimmed.lowOpacityIdle);
    EXPECT_TRUE(dimmed.customGlyphDimIdle);
}

TEST(MenuBarContent, PreviewFramesRunOnTheClockSince2001) {
    // Every tile is at the same point of its loop at the same moment, whenever the page was made.
    const Date moment{3.75 * 1000 + 0.8}; // the second frame of bug eyes' 3.75 s loop
    // 3750.8 s is exactly 1000 loops of 3.75 s plus 0.8 s, so the frame depends only on that
    // remainder.
    EXPECT_EQ(MenuBarContent::previewFrame(Glyph::bugEyes, moment, false), frames(Glyph::bugEyes)[1]);
    // One preview tick later, the next frame is due.
    EXPECT_EQ(MenuBarContent::previewFrame(Glyph::bugEyes, moment.adding(MenuBarContent::previewTick), false),
              frames(Glyph::bugEyes)[2]);
    EXPECT_EQ(MenuBarContent::previewFrame(Glyph::catCans, moment, false), frames(Glyph::catCans)[1]);
    // With the third argument true, each glyph gives its still frame at any moment.
    for (const Glyph glyph : allGlyphs)
        EXPECT_EQ(MenuBarContent::previewFrame(glyph, moment, true), stillFrame(glyph));
}

/*
 * Tests the pure functions that map a glyph and its state to a frame name from that glyph's table.
 * `frame` picks the awake frame from the elapsed seconds and a Motion setting. It returns "off"
 * when the glyph is not awake and the still frame when its final flag is set. `previewFrame` walks
 * the whole table over the glyph's preview period, and `animates` says whether a glyph changes
 * frame at all under a setting. Negative, NaN and infinite elapsed times are tested as cases of
 * their own.
 */
#include "OculantServices/Glyphs/Glyph.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>

using namespace oculant;

namespace {

constexpr double notANumber = std::numeric_limits<double>::quiet_NaN();
constexpr double infinity = std::numeric_limits<double>::infinity();

// True when name is one of the glyph's frame names.
bool inTable(Glyph glyph, std::string_view name) {
    const auto& table = frames(glyph);
    return std::find(table.begin(), table.end(), name) != table.end();
}

} // namespace

TEST(GlyphFrames, TablesAndPeriods) {
    EXPECT_EQ(frames(Glyph::can), (std::vector<std::string_view>{"off", "wake0", "wake1", "wake2", "on", "blink"}));
    EXPECT_EQ(frames(Glyph::bugEyes).size(), 5u);
    EXPECT_EQ(frames(Glyph::spiralEyes).back(), "on3");
    EXPECT_EQ(frames(Glyph::catCans), (std::vector<std::string_view>{"off", "on"}));
    EXPECT_DOUBLE_EQ(previewPeriod(Glyph::bugEyes), 3.75);
    EXPECT_DOUBLE_EQ(previewPeriod(Glyph::can), 4.5);
    EXPECT_DOUBLE_EQ(previewPeriod(Glyph::catCans), 1.5);
    std::size_t total = 0;
    for (const auto glyph : allGlyphs)
        total += frames(glyph).size();
    // The tables hold 6 frames for the can, 5 for the bug eyes, 2 for the cat cans, and so 5 for
    // the spiral eyes.
    EXPECT_EQ(total, 18u);
}

TEST(GlyphFrames, AwakeFramesFollowTheAnimation) {
    // Each row gives a glyph, a motion setting, the seconds since waking and the frame expected,
    // with the glyph awake and the final flag false.
    struct Case {
        Glyph glyph;
        Motion motion;
        double elapsed;
        std::string_view frame;
    };
    // Bug eyes under lively motion show on0, look left at 0.25, return at 0.75, look right at 1.0
    // and return at 1.5; subtle motion delays the look, so 5.3 is still on0. The can steps through
    // wake0 to wake2 every 0.15 seconds and then stays on, blinking at 8 but not at 8.25. Lively
    // spiral eyes advance every 0.125 seconds on a 0.5-second cycle: 1.99 leaves 0.49, which is
    // on3, and 6.2 leaves 0.2, which is on1.
    const Case cases[] = {
        {Glyph::bugEyes, Motion::lively, 0.2, "on0"},
        {Glyph::bugEyes, Motion::lively, 0.25, "look-left"},
        {Glyph::bugEyes, Motion::lively, 0.75, "on0"},
        {Glyph::bugEyes, Motion::lively, 1.0, "look-right"},
        {Glyph::bugEyes, Motion::lively, 1.5, "on0"},
        {Glyph::bugEyes, Motion::lively, 5.3, "look-left"},
        {Glyph::bugEyes, Motion::subtle, 5.3, "on0"},
        {Glyph::bugEyes, Motion::subtle, 10.3, "look-left"},
        {Glyph::can, Motion::subtle, 0, "wake0"},
        {Glyph::can, Motion::subtle, 0.15, "wake1"},
        {Glyph::can, Motion::lively, 0.3, "wake2"},
        {Glyph::can, Motion::lively, 0.45, "on"},
        {Glyph::can, Motion::subtle, 4.0, "on"},
        {Glyph::can, Motion::subtle, 8.0, "blink"},
        {Glyph::can, Motion::lively, 8.0, "blink"},
        {Glyph::can, Motion::subtle, 8.25, "on"},
        {Glyph::can, Motion::lively, 16.1, "blink"},
        {Glyph::spiralEyes, Motion::lively, 0, "on0"},
        {Glyph::spiralEyes, Motion::lively, 0.125, "on1"},
        {Glyph::spiralEyes, Motion::lively, 0.25, "on2"},
        {Glyph::spiralEyes, Motion::lively, 0.375, "on3"},
        {Glyph::spiralEyes, Motion::lively, 0.5, "on0"},
        {Glyph::spiralEyes, Motion::lively, 1.99, "on3"},
        {Glyph::spiralEyes, Motion::lively, 2.0, "on0"},
        {Glyph::spiralEyes, Motion::lively, 6.2, "on1"},
        {Glyph::spiralEyes, Motion::subtle, 6.2, "on0"},
        {Glyph::spiralEyes, Motion::subtle, 12.2, "on1"},
        {Glyph::catCans, Motion::lively, 0.3, "on"},
        // Negative and NaN count as 0; infinity rests.
        {Glyph::bugEyes, Motion::lively, -3, "on0"},
        {Glyph::can, Motion::subtle, -3, "wake0"},
        {Glyph::can, Motion::subtle, notANumber, "wake0"},
        {Glyph::spiralEyes, Motion::lively, notANumber, "on0"},
        {Glyph::bugEyes, Motion::lively, infinity, "on0"},
        {Glyph::spiralEyes, Motion::subtle, infinity, "on0"},
        {Glyph::can, Motion::subtle, infinity, "on"},
    };
    // The second argument true means awake.
    for (const Case& c : cases)
        EXPECT_EQ(frame(c.glyph, true, c.elapsed, c.motion, false), c.frame)
            << rawValue(c.glyph) << " " << rawValue(c.motion) << " at " << c.elapsed;
}

TEST(GlyphFrames, IdleAndStillFramesAndAnimates) {
    for (const auto glyph : allGlyphs) {
        for (const auto motion : allMotions) {
            // The same six elapsed values, odd ones included, are used for every glyph and
            // setting.
            for (const double elapsed : {0.0, 0.3, 8.0, -1.0, notANumber, infinity}) {
                // While asleep, every glyph shows "off" at any time.
                EXPECT_EQ(frame(glyph, false, elapsed, motion, false), "off");
                // With the final flag set, the glyph shows its still frame at any time.
                EXPECT_EQ(frame(glyph, true, elapsed, motion, true), stillFrame(glyph));
                // Whatever frame comes back must exist in the glyph's table.
                EXPECT_TRUE(inTable(glyph, frame(glyph, true, elapsed, motion, false)));
            }
            // Motion::off gives the still frame even at a time that would otherwise animate.
            EXPECT_EQ(frame(glyph, true, 0.3, Motion::off, false), stillFrame(glyph));
            // Only the cat cans never animate, and no glyph animates under Motion::off or with the
            // final flag set.
            EXPECT_EQ(animates(glyph, motion, false), glyph != Glyph::catCans && motion != Motion::off)
                << rawValue(glyph) << " " << rawValue(motion);
            EXPECT_FALSE(animates(glyph, motion, true));
        }
    }
}

TEST(GlyphFrames, PreviewWalksEveryFrame) {
    struct Case {
        Glyph glyph;
        double elapsed;
        bool reduceMotion;
        std::string_view frame;
    };
    // Bug eyes share 3.75 seconds among 5 frames, 0.75 each: off at 0, on0 at 0.75, look-right
    // from 3.0, and back to off at 3.75. The cat cans' 2 frames over 1.5 seconds switch at 0.75.
    // The can's 6 frames over 4.5 seconds still show blink at 4.49. For the spiral eyes, 7.5
    // seconds is a whole number of periods and lands on off. With the flag set, bug eyes at 3.0
    // show on0.
    const Case cases[] = {
        {Glyph::bugEyes, 0, false, "off"},         {Glyph::bugEyes, 0.75, false, "on0"},
        {Glyph::bugEyes, 3.0, false, "look-right"}, {Glyph::bugEyes, 3.75, false, "off"},
        {Glyph::can, 4.49, false, "blink"},         {Glyph::catCans, 0.7, false, "off"},
        {Glyph::catCans, 0.75, false, "on"},        {Glyph::catCans, 1.5, false, "off"},
        {Glyph::bugEyes, -2, false, "off"},         {Glyph::can, notANumber, false, "on"},
        {Glyph::spiralEyes, infinity, false, "on0"}, {Glyph::bugEyes, 3.0, true, "on0"},
        // The last instant before the period ends stays on the last frame.
        {Glyph::bugEyes, std::nextafter(3.75, 0.0), false, "look-right"},
        {Glyph::spiralEyes, 7.5, false, "off"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(previewFrame(c.glyph, c.elapsed, c.reduceMotion), c.frame)
            << rawValue(c.glyph) << " at " << c.elapsed;
}

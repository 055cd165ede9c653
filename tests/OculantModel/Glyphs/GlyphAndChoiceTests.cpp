/*
 * Pins the raw text and labels of the glyph, motion, countdown and dock-icon choices. Lookups from
 * raw text match case and spacing exactly. JSON decoding throws JSONDecodeError on unknown text,
 * and custom glyph names are bounded when decoded.
 */
#include "OculantModel/Design/CountdownFormat.h"
#include "OculantModel/Design/CountdownHourCycle.h"
#include "OculantModel/Design/CountdownTextSize.h"
#include "OculantServices/Dock/DockIconMode.h"
#include "OculantServices/Glyphs/CustomGlyph.h"
#include "OculantServices/Glyphs/Glyph.h"
#include "OculantServices/Glyphs/Motion.h"
#include "OculantPlatform/Foundation/JSONValue.h"

#include <gtest/gtest.h>

using namespace oculant;

TEST(Glyph, RawValuesAreExact) {
    EXPECT_EQ(glyphFrom("bug-eyes"), Glyph::bugEyes);
    EXPECT_EQ(glyphFrom("cat-cans"), Glyph::catCans);
    // Other casings, a leading space and an empty string give no glyph, so stored values must
    // match exactly.
    for (const char* raw : {"bugEyes", "Bug-Eyes", " can", ""})
        EXPECT_FALSE(glyphFrom(raw)) << raw;
    // Every glyph's raw value leads back to that glyph, which also means no two glyphs share a raw
    // value.
    for (const auto glyph : allGlyphs)
        EXPECT_EQ(glyphFrom(rawValue(glyph)), glyph);
    EXPECT_EQ(label(Glyph::spiralEyes), "Spiral eyes");
    EXPECT_EQ(decodeMotion(parseJSON(R"("lively")")), Motion::lively);
    EXPECT_THROW(decodeMotion(parseJSON(R"("Lively")")), JSONDecodeError);
    EXPECT_THROW(decodeGlyph(parseJSON(R"("owl")")), JSONDecodeError);
}

TEST(CountdownChoices, RawValuesAndLabels) {
    EXPECT_EQ(countdownFormatFrom("endTime"), CountdownFormat::endTime);
    EXPECT_FALSE(countdownFormatFrom("EndTime"));
    EXPECT_EQ(countdownHourCycleFrom("twentyFourHour"), CountdownHourCycle::twentyFourHour);
    EXPECT_EQ(rawValue(CountdownTextSize::small), "small");
    // The labels show a sample of one and a half hours. Showing seconds adds 0s. Hiding them drops
    // the clock's trailing :00, while automatic keeps it for the clock format. End time ignores
    // the seconds choice.
    EXPECT_EQ(label(CountdownFormat::compact), "Compact \u00B7 1h 30m");
    EXPECT_EQ(label(CountdownFormat::compact, CountdownSeconds::show), "Compact \u00B7 1h 30m 0s");
    EXPECT_EQ(label(CountdownFormat::clock, CountdownSeconds::automatic), "Clock \u00B7 1:30:00");
    EXPECT_EQ(label(CountdownFormat::clock, CountdownSeconds::hide), "Clock \u00B7 1:30");
    EXPECT_EQ(label(CountdownFormat::endTime, CountdownSeconds::show), "End time");
}

TEST(DockIconMode, StoredTextIsInterpreted) {
    EXPECT_EQ(dockIconModeOfSetting("never"), DockIconMode::never);
    EXPECT_EQ(dockIconModeOfSetting("always"), DockIconMode::always);
    EXPECT_EQ(dockIconModeOfSetting("whileWindowOpen"), DockIconMode::whileWindowOpen);
    // Unknown or wrongly cased text, even an empty string, falls back to whileWindowOpen rather
    // than failing.
    EXPECT_EQ(dockIconModeOfSetting("Always"), DockIconMode::whileWindowOpen);
    EXPECT_EQ(dockIconModeOfSetting(""), DockIconMode::whileWindowOpen);
}

TEST(CustomGlyph, NameIsCheckedWhenDecoding) {
    const std::string id = R"("id":"E621E1F8-C36C-495A-93FC-0C247A3E6E5F")";
    const CustomGlyph glyph = CustomGlyph::fromJSON(parseJSON("{" + id + R"(,"name":"icon.png"})"));
    EXPECT_EQ(glyph.id.string(), "E621E1F8-C36C-495A-93FC-0C247A3E6E5F");
    EXPECT_EQ(CustomGlyph::fromJSON(glyph.toJSON()), glyph);
    EXPECT_NO_THROW(
        CustomGlyph::fromJSON(parseJSON("{" + id + R"(,"name":")" + std::string(200, 'n') + "\"}")));
    for (const std::string& name : {std::string(), std::string(201, 'n')}) {
        try {
            CustomGlyph::fromJSON(parseJSON("{" + id + R"(,"name":")" + name + "\"}"));
            ADD_FAILURE() << "decoded a name of " << name.size();
        } catch (const JSONDecodeError& error) {
            EXPECT_STREQ(error.what(), "Invalid custom glyph name.");
        }
    }
    // A record without an id fails to decode even when its name is valid.
    EXPECT_THROW(CustomGlyph::fromJSON(parseJSON(R"({"name":"a"})")), JSONDecodeError);
}

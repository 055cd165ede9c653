/*
 * Tests the hold model's JSON coding and its enums. Hold writes dates counted from 2001 or from
 * 1970 and leaves out optional members that are unset. EngineSnapshot needs both of its keys, and
 * raw values parse back case-sensitively. HoldHistoryEvent takes its kind from whether an end
 * reason is given, unless a kind is passed.
 */
#include "OculantCore/Holds/EngineSnapshot.h"
#include "OculantCore/Holds/HoldEndReason.h"
#include "OculantCore/Holds/HoldHistoryEvent.h"
#include "OculantCore/Holds/WakeError.h"
#include "OculantPlatform/Foundation/JSONValue.h"

#include <gtest/gtest.h>

using namespace oculant;

namespace {
Hold sampleHold() {
    Hold hold;
    hold.id = *UUID::parse("E621E1F8-C36C-495A-93FC-0C247A3E6E5F");
    hold.source = HoldSource::appleScript;
    hold.label = "Build/Test";
    hold.createdAt = Date{60};
    return hold;
}
} // namespace

TEST(Hold, EncodesOnlyPresentMembers) {
    const Hold hold = sampleHold();
    // expiry, batteryOverride and closedLid are unset and left out, while displayAwake and
    // lowPowerOverride are written even when false.
    EXPECT_EQ(writeJSON(hold.toJSON(DateEncoding::since2001)),
              R"({"id":"E621E1F8-C36C-495A-93FC-0C247A3E6E5F","source":"appleScript","label":"Build\/Test",)"
              R"("createdAt":60,"displayAwake":false,"lowPowerOverride":false})");
    EXPECT_EQ(Hold::fromJSON(hold.toJSON(DateEncoding::since2001), DateEncoding::since2001), hold);

    Hold full = hold;
    full.expiry = Date{3660.5};
    full.batteryOverride = true;
    full.closedLid = true;
    const auto wire = full.toJSON(DateEncoding::since1970);
    // 60 seconds after 2001 becomes 978307260 seconds after 1970, an offset of 978307200; expiry
    // 3660.5 becomes 978310860.5 by the same offset.
    EXPECT_EQ(wire["createdAt"].get<double>(), 978307260.0);
    EXPECT_EQ(writeJSON(wire, {.sortKeys = true}),
              R"({"batteryOverride":true,"closedLid":true,"createdAt":978307260,"displayAwake":false,)"
              R"("expiry":978310860.5,"id":"E621E1F8-C36C-495A-93FC-0C247A3E6E5F","label":"Build\/Test",)"
              R"("lowPowerOverride":false,"source":"appleScript"})");
    EXPECT_EQ(Hold::fromJSON(wire, DateEncoding::since1970), full);
}

TEST(Hold, DecodingFailures) {
    const JSON good = sampleHold().toJSON(DateEncoding::since2001);
    // Each change sets one key to a wrong type, a wrong case, an unknown value or an out-of-range
    // date (1e300).
    const std::pair<const char*, JSON> changes[] = {
        {"source", "AppleScript"}, {"source", "menu"},   {"id", "not-a-uuid"}, {"displayAwake", 1},
        {"createdAt", "60"},       {"expiry", 1e300},    {"label", 5},         {"batteryOverride", "yes"},
    };
    for (const auto& [key, value] : changes) {
        JSON bad = good;
        bad[key] = value;
        EXPECT_THROW(Hold::fromJSON(bad, DateEncoding::since2001), JSONDecodeError) << key;
    }
    // batteryOverride and the other optional keys are not required; each key listed here is.
    for (const char* key : {"id", "source", "label", "createdAt", "displayAwake", "lowPowerOverride"}) {
        JSON bad = good;
        bad.erase(key);
        EXPECT_THROW(Hold::fromJSON(bad, DateEncoding::since2001), JSONDecodeError) << key;
    }
    // A stored false decodes as false, and the hold then does not ignore the battery floor.
    JSON storedFalse = good;
    storedFalse["batteryOverride"] = false;
    const Hold decoded = Hold::fromJSON(storedFalse, DateEncoding::since2001);
    EXPECT_EQ(decoded.batteryOverride, false);
    EXPECT_FALSE(decoded.ignoresBatteryFloor());
}

TEST(EngineSnapshot, RequiresBothKeys) {
    EXPECT_THROW(EngineSnapshot::fromJSON(parseJSON(R"({"holds":[]})"), DateEncoding::since2001), JSONDecodeError);
    EXPECT_THROW(EngineSnapshot::fromJSON(parseJSON(R"({"automationPaused":false})"), DateEncoding::since2001),
                 JSONDecodeError);
    const auto snapshot =
        EngineSnapshot::fromJSON(parseJSON(R"({"holds":[],"automationPaused":true})"), DateEncoding::since2001);
    EXPECT_TRUE(snapshot.automationPaused);
    EXPECT_EQ(writeJSON(snapshot.toJSON(DateEncoding::since2001)), R"({"holds":[],"automationPaused":true})");
}

TEST(HoldEnums, RawValuesAndTitles) {
    // There are 14 end reasons, and each raw value parses back to its own reason.
    EXPECT_EQ(allHoldEndReasons.size(), 14u);
    for (auto reason : allHoldEndReasons)
        EXPECT_EQ(holdEndReasonFrom(rawValue(reason)), reason);
    EXPECT_EQ(title(HoldEndReason::expired), "Timer ended");
    EXPECT_EQ(title(HoldEndReason::interrupted), "Interrupted, last checkpoint");
    // Parsing raw values is case-sensitive for both end reasons and sources.
    EXPECT_FALSE(holdEndReasonFrom("Stopped"));
    EXPECT_FALSE(holdSourceFrom("AppleScript"));
    EXPECT_EQ(holdSourceFrom("appleScript"), HoldSource::appleScript);
    EXPECT_EQ(WakeError::from("notTimed"), WakeError::Code::notTimed);
    EXPECT_EQ(WakeError(WakeError::Code::lowBattery).description(), "Stopped: battery is below the configured floor.");
    EXPECT_EQ(std::string(WakeError(WakeError::Code::notTimed).what()), "An indefinite hold can't be extended.");
}

// No reason gives a started event, a reason gives an ended one, and an explicit kind overrides
// both.
TEST(HoldHistoryEvent, KindDefaultsFromEndReason) {
    EXPECT_EQ(HoldHistoryEvent(sampleHold(), Date{1}).kind, HoldEventKind::started);
    EXPECT_EQ(HoldHistoryEvent(sampleHold(), Date{1}, HoldEndReason::stopped).kind, HoldEventKind::ended);
    EXPECT_EQ(HoldHistoryEvent(sampleHold(), Date{1}, std::nullopt, HoldEventKind::extended).kind,
              HoldEventKind::extended);
}

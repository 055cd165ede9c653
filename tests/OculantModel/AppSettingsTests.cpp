/*
 * Tests how AppSettings turns JSON into settings and back. The local helpers parse text with
 * parseJSON and hand the result to AppSettings::fromJSON, so parse errors and decode errors both
 * reach the test as exceptions. The tests cover defaults, absent and null keys, and the exact key
 * order and compact form of the encoding. They also cover full round trips, equality of nested
 * records, and which bad values are clamped, replaced by a default, or make the whole decode throw
 * JSONDecodeError.
 */
#include "OculantModel/AppSettings.h"
#include "OculantPlatform/Foundation/JSONValue.h"

#include <functional>
#include <gtest/gtest.h>

using namespace oculant;

namespace {

// Any exception from parsing or decoding passes straight to the caller, which the EXPECT_THROW and
// ASSERT_NO_THROW checks below depend on.
AppSettings decode(const std::string& text) {
    return AppSettings::fromJSON(parseJSON(text));
}

// Wraps the list text in a one-key object, so "[]" becomes {"presets":[]}, and returns the presets
// only after fromJSON has cleaned them.
std::vector<int> presetsOf(const std::string& list) {
    return decode(R"({"presets":)" + list + "}").presets;
}

} // namespace

// The default shortcut table holds one entry, toggle, with key code 2, modifiers 6400 and key name
// "D".
TEST(AppSettings, DefaultsMatchTheDocumentedValues) {
    const AppSettings s;
    EXPECT_EQ(s.defaultMinutes, 0);
    EXPECT_TRUE(s.allowDisplaySleep);
    EXPECT_EQ(s.glyph, Glyph::bugEyes);
    EXPECT_FALSE(s.customGlyph);
    EXPECT_TRUE(s.customGlyphDimIdle);
    EXPECT_EQ(s.motion, Motion::subtle);
    EXPECT_EQ(s.countdownFormat, CountdownFormat::compact);
    EXPECT_EQ(s.countdownTextSize, CountdownTextSize::standard);
    EXPECT_EQ(s.batteryFloor, 0);
    EXPECT_TRUE(s.batteryFloorIgnoresAC);
    EXPECT_TRUE(s.triggersEnabled);
    EXPECT_EQ(s.feedback, FeedbackSettings());
    EXPECT_EQ(s.driveAlive, DriveAliveSettings());
    EXPECT_EQ(s.historyRetentionDays, 30);
    EXPECT_EQ(s.dockMode, "whileWindowOpen");
    EXPECT_TRUE(s.urlAutomation);
    EXPECT_EQ(s.closedLidBatteryFloor, 20);
    EXPECT_EQ(s.closedLidBatteryMinutes, 480);
    EXPECT_EQ(s.presets, (std::vector<int>{15, 30, 60, 120, 240, 480}));
    // Checks the size first so a missing toggle entry fails here rather than as an exception
    // thrown by at().
    ASSERT_EQ(s.shortcuts.size(), 1u);
    EXPECT_EQ(s.shortcuts.at(ShortcutAction::toggle), (AwakeShortcut{2, 6400, "D"}));
}

// batteryFloorIgnoresAC is skipped because a null there makes the decode throw, as
// UnreadableValuesFailTheWholeFile shows, while a null for any other key reads as its default.
TEST(AppSettings, EmptyObjectAndAllNullKeysReadAsDefaults) {
    EXPECT_EQ(decode("{}"), AppSettings());
    // Starts from the default encoding so that every key the writer emits gets a null value.
    JSON nulls = AppSettings().toJSON();
    for (auto& [key, value] : nulls.items())
        if (key != "batteryFloorIgnoresAC")
            value = nullptr;
    EXPECT_EQ(AppSettings::fromJSON(nulls), AppSettings());
}

TEST(AppSettings, DefaultEncodingWritesEveryKeyInOrderWithoutCustomGlyphs) {
    const std::string text = writeJSON(AppSettings().toJSON());
    // The trailing quote keeps this search from matching customGlyphDimIdle, which is always
    // written; the unset custom glyphs must leave no key at all.
    EXPECT_EQ(text.find("customGlyph\""), std::string::npos);
    EXPECT_EQ(text.find("customIdleGlyph"), std::string::npos);
    // No space anywhere means the writer emits compact output and that no default string value
    // contains a space.
    EXPECT_EQ(text.find(' '), std::string::npos) << "compact output";
    const JSON encoded = parseJSON(text);
    std::vector<std::string> keys;
    // Comparing against the expected list only works if the parsed object keeps the order in which
    // keys were written.
    for (const auto& [key, value] : encoded.items())
        keys.push_back(key);
    const std::vector<std::string> expected{"defaultMinutes",
                                            "allowDisplaySleep",
                                            "glyph",
                                            "useCustomGlyph",
                                            "customGlyphDimIdle",
                                            "motion",
                                            "countdown",
                                            "countdownFormat",
                                            "countdownSeconds",
                                            "countdownHourCycle",
                                            "countdownTextSize",
                                            "swapClicks",
                                            "lowOpacityIdle",
                                            "batteryFloor",
                                            "batteryFloorIgnoresAC",
                                            "overrideLowPower",
                                            "startAtLaunch",
                                            "startAfterWake",
                                            "stopOnSystemSleep",
                                            "stopOnUserSwitch",
                                            "resumeOnUserReturn",
                                            "triggersEnabled",
                                            "feedback",
                                            "driveAlive",
                                            "historyEnabled",
                                            "historyRetentionDays",
                                            "dockMode",
                                            "urlAutomation",
                                            "onboardingComplete",
                                            "closedLidBatteryFloor",
                                            "closedLidBatteryMinutes",
                                            "closedLidACOnly",
                                            "closedLidBatteryWarningAccepted",
                                            "closedLidURLAutomation",
                                            "closedLidWarningSound",
                                            "presets",
                                            "shortcuts"};
    EXPECT_EQ(keys, expected);
    EXPECT_NE(text.find(R"("glyph":"bug-eyes")"), std::string::npos);
    // Shortcuts are written as a flat array that alternates an action name with that action's
    // shortcut object.
    EXPECT_NE(text.find(R"("shortcuts":["toggle",{"keyCode":2,"modifiers":6400,"keyName":"D"}])"),
              std::string::npos);
    // A nested default record is written as a one-key object whose value is an empty object.
    EXPECT_NE(text.find(R"("startChoice":{"awake":{}})"), std::string::npos);
}

// Gives every key a value other than its default, so that a key dropped by either direction makes
// the final comparison fail.
TEST(AppSettings, EveryKeyRoundTrips) {
    AppSettings s;
    s.defaultMinutes = 45;
    s.allowDisplaySleep = false;
    s.glyph = Glyph::catCans;
    s.useCustomGlyph = true;
    // Both custom glyphs are set here, so unlike in the default encoding their keys must be
    // written and read back.
    s.customGlyph = CustomGlyph{*UUID::parse("E621E1F8-C36C-495A-93FC-0C247A3E6E5F"), "eyes/2.png"};
    s.customIdleGlyph = CustomGlyph{*UUID::parse("0F2C3A44-9D1B-4E55-8A6B-7C8D9E0F1A2B"), "idle"};
    s.customGlyphDimIdle = false;
    s.motion = Motion::off;
    s.countdown = true;
    s.countdownFormat = CountdownFormat::endTime;
    s.countdownSeconds = CountdownSeconds::hide;
    s.countdownHourCycle = CountdownHourCycle::twentyFourHour;
    s.countdownTextSize = CountdownTextSize::small;
    s.swapClicks = s.lowOpacityIdle = s.overrideLowPower = s.startAtLaunch = s.startAfterWake = true;
    s.stopOnSystemSleep = s.stopOnUserSwitch = s.resumeOnUserReturn = true;
    s.batteryFloor = 35;
    s.batteryFloorIgnoresAC = false;
    s.triggersEnabled = s.historyEnabled = s.urlAutomation = false;
    s.feedback.notifications = true;
    s.feedback.endChoice =
        FeedbackSound::custom(*UUID::parse("11111111-2222-4333-8444-555555555555"), "Chime");
    s.driveAlive.enabled = true;
    // The grant bytes include 0 and 255 so both ends of the byte range must survive the trip.
    s.driveAlive.volumes.push_back({"uuid:ABC", "Backup", "/Volumes/Backup", DriveAliveMode::always,
                                    std::vector<std::uint8_t>{0, 1, 254, 255}});
    s.historyRetentionDays = 90;
    s.dockMode = "always";
    s.onboardingComplete = true;
    s.closedLidBatteryFloor = 50;
    s.closedLidBatteryMinutes = 90;
    s.closedLidACOnly = s.closedLidBatteryWarningAccepted = s.closedLidURLAutomation =
        s.closedLidWarningSound = true;
    s.presets = {5, 45};
    s.shortcuts = {{ShortcutAction::stop, {3, 0x100, "F"}},
                   {ShortcutAction::openMenu, {49, 0x1100, "Space"}}};

    const std::string text = writeJSON(s.toJSON());
    // The writer escapes forward slashes as \/, so the search literal contains the escaped form.
    EXPECT_NE(text.find(R"("path":"\/Volumes\/Backup")"), std::string::npos) << "slashes are escaped";
    EXPECT_NE(text.find(R"("id":"E621E1F8-C36C-495A-93FC-0C247A3E6E5F")"), std::string::npos);
    // The equality check is only meaningful because operator== compares nested records too, as the
    // next test shows.
    EXPECT_EQ(decode(text), s);
}

TEST(AppSettings, EqualityCoversNestedRecords) {
    AppSettings a, b;
    b.driveAlive.volumes.push_back({"uuid:1", "A", "/a", DriveAliveMode::inherit, std::nullopt});
    EXPECT_NE(a, b);
    a = b;
    // grant is optional: an engaged empty vector must not compare equal to no grant at all.
    a.driveAlive.volumes[0].grant = std::vector<std::uint8_t>{};
    EXPECT_NE(a, b) << "an empty grant differs from none";
    a = b;
    a.feedback.reminderMinutes = 5;
    EXPECT_NE(a, b);
    a = b;
    // operator[] finds the existing toggle entry from the defaults and changes only its key name.
    a.shortcuts[ShortcutAction::toggle].keyName = "E";
    EXPECT_NE(a, b);
}

// Each case decodes without throwing and may be clamped or fall back to a default. batteryFloor
// keeps 0 but raises 5 or -3 to 10 and lowers 250 to 100. closedLidBatteryMinutes is held to
// 1..1440 and defaultMinutes to 0..10080. Retention keeps 7 and 90 but turns 14 into 30. Unknown
// enum strings, including ones that differ only in case, fall back to their defaults. A custom
// glyph with an empty name or a bad id is dropped while the other keys still load, and a lowercase
// UUID is accepted.
TEST(AppSettings, ToleratedAndClampedValues) {
    struct Case {
        const char* json;
        std::function<bool(const AppSettings&)> holds;
    };
    const Case cases[] = {
        {R"({"batteryFloor":5})", [](auto& s) { return s.batteryFloor == 10; }},
        {R"({"batteryFloor":0})", [](auto& s) { return s.batteryFloor == 0; }},
        {R"({"batteryFloor":-3})", [](auto& s) { return s.batteryFloor == 10; }},
        {R"({"batteryFloor":250})", [](auto& s) { return s.batteryFloor == 100; }},
        {R"({"batteryFloor":55})", [](auto& s) { return s.batteryFloor == 55; }},
        {R"({"closedLidBatteryMinutes":0})", [](auto& s) { return s.closedLidBatteryMinutes == 1; }},
        {R"({"closedLidBatteryMinutes":5000})", [](auto& s) { return s.closedLidBatteryMinutes == 1440; }},
        {R"({"closedLidBatteryFloor":3})", [](auto& s) { return s.closedLidBatteryFloor == 10; }},
        {R"({"closedLidBatteryFloor":101})", [](auto& s) { return s.closedLidBatteryFloor == 100; }},
        {R"({"defaultMinutes":-5})", [](auto& s) { return s.defaultMinutes == 0; }},
        {R"({"defaultMinutes":99999999999})", [](auto& s) { return s.defaultMinutes == 10080; }},
        {R"({"defaultMinutes":45})", [](auto& s) { return s.defaultMinutes == 45; }},
        {R"({"historyRetentionDays":14})", [](auto& s) { return s.historyRetentionDays == 30; }},
        {R"({"historyRetentionDays":7})", [](auto& s) { return s.historyRetentionDays == 7; }},
        {R"({"historyRetentionDays":90})", [](auto& s) { return s.historyRetentionDays == 90; }},
        {R"({"countdownHourCycle":12})",
         [](auto& s) { return s.countdownHourCycle == CountdownHourCycle::system; }},
        {R"({"countdownHourCycle":"twelveHour"})",
         [](auto& s) { return s.countdownHourCycle == CountdownHourCycle::twelveHour; }},
        {R"({"countdownTextSize":"huge"})",
         [](auto& s) { return s.countdownTextSize == CountdownTextSize::standard; }},
        {R"({"countdownTextSize":["small"]})",
         [](auto& s) { return s.countdownTextSize == CountdownTextSize::standard; }},
        {R"({"countdownFormat":"digital"})",
         [](auto& s) { return s.countdownFormat == CountdownFormat::compact; }},
        {R"({"countdownFormat":"clock"})",
         [](auto& s) { return s.countdownFormat == CountdownFormat::clock; }},
        {R"({"countdownSeconds":"Show"})",
         [](auto& s) { return s.countdownSeconds == CountdownSeconds::automatic; }},
        {R"({"customGlyph":{"id":"E621E1F8-C36C-495A-93FC-0C247A3E6E5F","name":""},"countdown":true})",
         [](auto& s) { return !s.customGlyph && s.countdown; }},
        {R"({"customGlyph":{"id":"nope","name":"a"}})", [](auto& s) { return !s.customGlyph; }},
        {R"({"customIdleGlyph":17})", [](auto& s) { return !s.customIdleGlyph; }},
        {R"({"customIdleGlyph":{"id":"e621e1f8-c36c-495a-93fc-0c247a3e6e5f","name":"x"}})",
         [](auto& s) { return s.customIdleGlyph && s.customIdleGlyph->name == "x"; }},
        {R"({"stopOnUserSwitch":null})", [](auto& s) { return !s.stopOnUserSwitch; }},
        {R"({"dockMode":"sometimes"})", [](auto& s) { return s.dockMode == "sometimes"; }},
        {R"({"unknownKey":[1,2,3],"motion":"lively"})", [](auto& s) { return s.motion == Motion::lively; }},
        {R"({"glyph":"spiral-eyes"})", [](auto& s) { return s.glyph == Glyph::spiralEyes; }},
        {R"({"shortcuts":[]})", [](auto& s) { return s.shortcuts.empty(); }},
        {R"({"shortcuts":null})", [](auto& s) { return s.shortcuts == AwakeShortcut::defaults(); }},
        {R"({"driveAlive":{"enabled":true}})",
         [](auto& s) { return s.driveAlive.enabled && s.driveAlive.intervalSeconds == 60; }},
    };
    for (const auto& c : cases) {
        // All cases share one loop, so the trace puts the failing JSON into the output.
        SCOPED_TRACE(c.json);
        AppSettings s;
        // An ASSERT returns from the whole test, so a throwing case also stops the cases after it.
        ASSERT_NO_THROW(s = decode(c.json));
        EXPECT_TRUE(c.holds(s));
    }
}

// Worked cases: 0 and 20000 fall outside 1..10080 and are dropped, the duplicate 30 is removed,
// and the result is sorted, so {15, 30}. Twelve values keep only the ten smallest after sorting. A
// list left empty falls back to defaultPresets().
TEST(AppSettings, PresetsAreCleanedAfterReading) {
    EXPECT_EQ(presetsOf("[0, 20000, 30, 30, 15]"), (std::vector<int>{15, 30}));
    EXPECT_EQ(presetsOf("[]"), AppSettings::defaultPresets());
    EXPECT_EQ(presetsOf("[0]"), AppSettings::defaultPresets());
    EXPECT_EQ(presetsOf("[12,11,10,9,8,7,6,5,4,3,2,1]"), (std::vector<int>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10}));
    // 10080 is the top of the kept range, so it survives while 10081 is dropped.
    EXPECT_EQ(presetsOf("[10080, 1, 10081]"), (std::vector<int>{1, 10080}));
}

// Decoding does not add defaultMinutes to the presets or change it to match them.
TEST(AppSettings, DefaultMinutesNeedNotBeAPreset) {
    const AppSettings s = decode(R"({"defaultMinutes":45,"presets":[15,30]})");
    EXPECT_EQ(s.defaultMinutes, 45);
    EXPECT_EQ(s.presets, (std::vector<int>{15, 30}));
}

// Each text must throw JSONDecodeError. The cases include a top level that is not an object, an
// unknown or wrongly cased glyph name and wrong JSON types. They also include a null for
// batteryFloorIgnoresAC, non-integer minutes such as 1.5 or 1e40, bad preset entries, errors
// inside nested records, and malformed shortcut arrays. Those arrays may have an odd length, an
// unknown action, a missing keyName, an object form or a non-string action.
TEST(AppSettings, UnreadableValuesFailTheWholeFile) {
    const char* cases[] = {
        R"([])",
        R"("settings")",
        R"({"glyph":"owl"})",
        R"({"glyph":"Bug-Eyes"})",
        R"({"glyph":3})",
        R"({"motion":"wild"})",
        R"({"countdownFormat":3})",
        R"({"countdownSeconds":true})",
        R"({"batteryFloorIgnoresAC":null})",
        R"({"batteryFloorIgnoresAC":1})",
        R"({"allowDisplaySleep":"yes"})",
        R"({"stopOnSystemSleep":0})",
        R"({"defaultMinutes":"30"})",
        R"({"defaultMinutes":1.5})",
        R"({"defaultMinutes":1e40})",
        R"({"batteryFloor":true})",
        R"({"dockMode":1})",
        R"({"presets":[15,"30"]})",
        R"({"presets":[15,null]})",
        R"({"presets":15})",
        R"({"feedback":{"notifications":"yes"}})",
        R"({"feedback":[]})",
        R"({"driveAlive":{"volumes":[{"id":"a","name":"b"}]}})",
        R"({"driveAlive":{"intervalSeconds":"60"}})",
        R"({"shortcuts":["toggle"]})",
        R"({"shortcuts":["launch",{"keyCode":2,"modifiers":6400,"keyName":"D"}]})",
        R"({"shortcuts":["toggle",{"keyCode":2,"modifiers":6400}]})",
        R"({"shortcuts":{"toggle":{"keyCode":2,"modifiers":6400,"keyName":"D"}}})",
        R"({"shortcuts":[1,{"keyCode":2,"modifiers":6400,"keyName":"D"}]})",
    };
    for (const char* text : cases) {
        SCOPED_TRACE(text);
        EXPECT_THROW(decode(text), JSONDecodeError);
    }
}

// Shortcut values are stored as given, even key code 300 and an empty key name. A repeated action
// keeps its last pair, so toggle ends up with key name "B".
TEST(AppSettings, ShortcutsAreReadWithoutValidationAndTheLaterPairWins) {
    const AppSettings s = decode(R"({"shortcuts":[
        "stop", {"keyCode":300,"modifiers":1,"keyName":""},
        "toggle", {"keyCode":2,"modifiers":256,"keyName":"A"},
        "toggle", {"keyCode":3,"modifiers":256,"keyName":"B"}]})");
    ASSERT_EQ(s.shortcuts.size(), 2u);
    EXPECT_EQ(s.shortcuts.at(ShortcutAction::stop), (AwakeShortcut{300, 1, ""}));
    EXPECT_EQ(s.shortcuts.at(ShortcutAction::toggle).keyName, "B");
}

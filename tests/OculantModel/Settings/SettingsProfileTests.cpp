/*
 * Tests SettingsProfile, the duration, icon, countdown and Dock settings that are written to and
 * read from a preferences file. Decoding is strict about types and keys, then checks the schema
 * version, then checks the values' ranges; reading adds checks on the path, the file type and the
 * size. Writing produces sorted, owner-only text, applying copies the profile onto AppSettings,
 * and changes lists the rows an import would alter. Helpers build a hand-written valid file and
 * turn any thrown exception into its text, so every case compares one outcome string.
 */
#include "OculantModel/Settings/SettingsProfile.h"

#include "OculantControl/Protocol/InputError.h"
#include "OculantPlatform/Foundation/Files.h"
#include "OculantPlatform/Foundation/JSONValue.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <functional>
#include <sys/stat.h>

using namespace oculant;
using namespace oculant::test;

namespace oculant {
// GoogleTest calls this overload to print a Change as "label: before -> after" in failure
// messages.
void PrintTo(const SettingsProfile::Change& change, std::ostream* out) {
    *out << change.label << ": " << change.before << " -> " << change.after;
}
} // namespace oculant

namespace {

// These are sentences raised by the profile's own checks rather than by the JSON decoder, and the
// cases expect them at the start of the outcome.
constexpr const char* invalidValues = "The preferences file contains invalid durations or appearance settings.";
constexpr const char* unsupportedVersion = "This preferences file uses an unsupported version.";
constexpr const char* regularAndSmall = "Choose a regular preferences file smaller than 64 KB.";

// A valid file written by hand, keys in no particular order.
JSON validFile() {
    // The presets are deliberately unsorted, 60, 15, 30, so tests can see decoding keep the file's
    // order and applying sort it.
    return parseJSON(R"({
        "schemaVersion": 1, "defaultMinutes": 30, "presets": [60, 15, 30],
        "allowDisplaySleep": false, "glyph": "can", "motion": "lively", "countdown": true,
        "countdownFormat": "clock", "countdownSeconds": "hide", "countdownHourCycle": "twentyFourHour",
        "countdownTextSize": "small", "swapClicks": true, "lowOpacityIdle": true, "dockMode": "always"})");
}

// What decoding `file` gives: "ok" or the error's text.
std::string outcomeOf(const std::function<void()>& operation) {
    // Any std::exception becomes its message, so one string comparison covers both success and
    // each kind of failure.
    try {
        operation();
        return "ok";
    } catch (const std::exception& error) {
        return error.what();
    }
}

std::string decodeOutcome(const JSON& file) {
    // The edited JSON is written back to text, so each case goes through the same text decoder as
    // a real file.
    return outcomeOf([&] { SettingsProfile::decode(writeJSON(file)); });
}

} // namespace

TEST(SettingsProfile, DecodingIsStrictAndValidatesInOrder) {
    struct Case {
        const char* name;
        std::function<void(JSON&)> edit;
        std::string expected; // "ok", a sentence of ours, or the start of the decoder's text
    };
    // Together the cases fix the rules: one to ten presets, each from 1 to 10080 with none
    // repeated, and a default from 0 to 10080 that need not be a preset; unknown keys are ignored.
    // Types and enum names are decoded first, then the schema version, then the value ranges. So
    // "version first" reports the version over empty presets and a bad dock mode, while a missing
    // glyph outranks version 2. A capitalised dock mode decodes as a string and fails only in
    // validation.
    const Case cases[] = {
        {"valid", [](JSON&) {}, "ok"},
        {"extra keys ignored", [](JSON& f) { f["battery"] = 50; f["shortcuts"] = JSON::array(); }, "ok"},
        {"missing key", [](JSON& f) { f.erase("lowOpacityIdle"); }, "Missing key \"lowOpacityIdle\"."},
        {"null value", [](JSON& f) { f["swapClicks"] = nullptr; }, "Expected a Boolean"},
        {"Boolean as number", [](JSON& f) { f["countdown"] = 1; }, "Expected a Boolean"},
        {"Boolean as text", [](JSON& f) { f["allowDisplaySleep"] = "true"; }, "Expected a Boolean"},
        {"fractional minutes", [](JSON& f) { f["defaultMinutes"] = 1.5; }, "Expected an integer"},
        {"minutes as text", [](JSON& f) { f["defaultMinutes"] = "30"; }, "Expected an integer"},
        {"fractional preset", [](JSON& f) { f["presets"] = {15, 30.5}; }, "Expected an integer"},
        {"presets not an array", [](JSON& f) { f["presets"] = 15; }, "Expected an array"},
        {"unknown glyph", [](JSON& f) { f["glyph"] = "Can"; }, "Unknown value for glyph."},
        {"unknown motion", [](JSON& f) { f["motion"] = "wild"; }, "Unknown value for motion."},
        {"unknown format", [](JSON& f) { f["countdownFormat"] = "end-time"; }, "Unknown value for countdownFormat."},
        {"unknown seconds", [](JSON& f) { f["countdownSeconds"] = "never"; }, "Unknown value for countdownSeconds."},
        {"unknown hour cycle", [](JSON& f) { f["countdownHourCycle"] = "24"; }, "Unknown value for countdownHourCycle."},
        {"unknown text size", [](JSON& f) { f["countdownTextSize"] = "large"; }, "Unknown value for countdownTextSize."},
        {"dock mode as number", [](JSON& f) { f["dockMode"] = 2; }, "Expected a string"},
        {"version 2", [](JSON& f) { f["schemaVersion"] = 2; }, unsupportedVersion},
        {"version first", [](JSON& f) { f["schemaVersion"] = 2; f["presets"] = JSON::array(); f["dockMode"] = "x"; },
         unsupportedVersion},
        {"decoding before validation", [](JSON& f) { f["schemaVersion"] = 2; f.erase("glyph"); }, "Missing key \"glyph\"."},
        {"no presets", [](JSON& f) { f["presets"] = JSON::array(); }, invalidValues},
        {"eleven presets", [](JSON& f) { f["presets"] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}; }, invalidValues},
        {"ten presets", [](JSON& f) { f["presets"] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}; }, "ok"},
        {"duplicate preset", [](JSON& f) { f["presets"] = {15, 30, 15}; }, invalidValues},
        {"preset 0", [](JSON& f) { f["presets"] = {0, 30}; }, invalidValues},
        {"preset 10081", [](JSON& f) { f["presets"] = {10081}; }, invalidValues},
        {"presets at the edges", [](JSON& f) { f["presets"] = {1, 10080}; }, "ok"},
        {"default -1", [](JSON& f) { f["defaultMinutes"] = -1; }, invalidValues},
        {"default 10081", [](JSON& f) { f["defaultMinutes"] = 10081; }, invalidValues},
        {"default 0", [](JSON& f) { f["defaultMinutes"] = 0; }, "ok"},
        {"default 10080 outside the presets", [](JSON& f) { f["defaultMinutes"] = 10080; }, "ok"},
        {"dock mode capitalised", [](JSON& f) { f["dockMode"] = "Always"; }, invalidValues},
        {"dock mode while open", [](JSON& f) { f["dockMode"] = "whileWindowOpen"; }, "ok"},
        {"not an object", [](JSON& f) { f = JSON::array(); }, "Expected an object"},
    };
    // Each case edits a fresh valid file and compares only the first expected.size() characters,
    // so a decoder text may carry detail past the expected start.
    for (const Case& c : cases) {
        JSON file = validFile();
        c.edit(file);
        const std::string outcome = decodeOutcome(file);
        EXPECT_EQ(outcome.substr(0, c.expected.size()), c.expected) << c.name << ": " << outcome;
    }
    // Truncated text fails with the decoder's own exception type.
    EXPECT_THROW(SettingsProfile::decode("{\"schemaVersion\": 1,"), JSONDecodeError);
}

TEST(SettingsProfile, DecodedValues) {
    const SettingsProfile profile = SettingsProfile::decode(writeJSON(validFile()));
    EXPECT_EQ(profile.defaultMinutes, 30);
    EXPECT_EQ(profile.presets, (std::vector<std::int64_t>{60, 15, 30})); // the file's order
    EXPECT_FALSE(profile.allowDisplaySleep);
    EXPECT_EQ(profile.glyph, Glyph::can);
    EXPECT_EQ(profile.motion, Motion::lively);
    EXPECT_TRUE(profile.countdown);
    EXPECT_EQ(profile.countdownFormat, CountdownFormat::clock);
    EXPECT_EQ(profile.countdownSeconds, CountdownSeconds::hide);
    EXPECT_EQ(profile.countdownHourCycle, CountdownHourCycle::twentyFourHour);
    EXPECT_EQ(profile.countdownTextSize, CountdownTextSize::small);
    EXPECT_TRUE(profile.swapClicks);
    EXPECT_TRUE(profile.lowOpacityIdle);
    EXPECT_EQ(profile.dockMode, "always");
}

// An imported profile reads as a control request is read: a key named twice is refused, never
// taken as its last value, and a NUL byte after the object makes the file no JSON at all, never
// read up to that byte.
TEST(SettingsProfile, AKeyNamedTwiceOrANulByteIsRefused) {
    const std::string valid = writeJSON(validFile());
    // Dropping the final brace lets a second dockMode key be appended inside the same object.
    const std::string body = valid.substr(0, valid.size() - 1);
    EXPECT_EQ(outcomeOf([&] { SettingsProfile::decode(valid); }), "ok");
    EXPECT_EQ(outcomeOf([&] { SettingsProfile::decode(body + ",\"dockMode\":\"never\"}"); }),
              "Duplicate key \"dockMode\".");
    // The expected byte number is the valid text's length plus one; for a 400-byte text the
    // message names byte 401.
    EXPECT_EQ(outcomeOf([&] { SettingsProfile::decode(valid + '\0' + "{\"defaultMinutes\":-1}"); }),
              "The data isn't valid JSON (at byte " + std::to_string(valid.size() + 1) + ").");
}

TEST(SettingsProfile, ReadingRefusesWhatIsNoSmallRegularFile) {
    TempDir folder;
    // A valid file padded with spaces to an exact size.
    const auto padded = [](std::size_t size) {
        std::string text = writeJSON(validFile());
        // The spaces go just before the closing brace, which keeps the JSON valid. The requested
        // size must not be below the unpadded length, or the size_t subtraction wraps.
        text.insert(text.size() - 1, std::string(size - text.size(), ' '));
        return text;
    };
    // The limit is accepted exactly and refused one byte over, matching the 65,536 and 65,537 byte
    // cases below.
    writeFile(folder / "edge.json", padded(SettingsProfile::maximumFileSize));
    writeFile(folder / "over.json", padded(SettingsProfile::maximumFileSize + 1));
    writeFile(folder / "empty.json", "");
    std::filesystem::create_directory(folder / "folder.json");
    ASSERT_EQ(::mkfifo((folder / "fifo.json").c_str(), 0600), 0); // no writer: a blocking open would hang

    struct Case {
        const char* name;
        std::filesystem::path file;
        std::string expected; // "ok", or the start of the error's text
    };
    // A folder, a FIFO and a device get the same message as an oversized file. An empty file
    // passes these checks and fails in the decoder, a missing file reports the open error after
    // its path, and relative or empty paths are refused as not local.
    const Case cases[] = {
        {"exactly 65,536 bytes", folder / "edge.json", "ok"},
        {"65,537 bytes", folder / "over.json", regularAndSmall},
        {"a folder", folder / "folder.json", regularAndSmall},
        {"a FIFO", folder / "fifo.json", regularAndSmall},
        {"a device", "/dev/zero", regularAndSmall},
        {"empty", folder / "empty.json", "The data isn't valid JSON"}, // the decoder's own description
        {"missing", folder / "missing.json", "Open " + (folder / "missing.json").string() + ": "},
        {"relative path", "Oculant Preferences.json", "Choose a local preferences file."},
        {"no path", "", "Choose a local preferences file."},
    };
    for (const Case& c : cases) {
        const std::string outcome = outcomeOf([&] { SettingsProfile::read(c.file); });
        EXPECT_EQ(outcome.substr(0, c.expected.size()), c.expected) << c.name << ": " << outcome;
    }
    // The empty file's failure is a JSONDecodeError, not just a text that happens to match.
    EXPECT_THROW(SettingsProfile::read(folder / "empty.json"), JSONDecodeError);

    // Bytes past the limit (a file that grew after its size was looked at) have their own text.
    EXPECT_EQ(outcomeOf([&] { SettingsProfile::decode(padded(SettingsProfile::maximumFileSize + 1)); }),
              "Choose a preferences file smaller than 64 KB.");
}

TEST(SettingsProfile, WrittenFileIsPrettySortedAndPrivate) {
    TempDir folder;
    AppSettings settings;
    // Presets held unsorted and a custom PNG over the spiral-eyes glyph let the written file show
    // both the held order and the built-in glyph's name.
    settings.presets = {240, 15};
    settings.dockMode = "never";
    settings.useCustomGlyph = true;
    settings.glyph = Glyph::spiralEyes;
    const SettingsProfile profile(settings);
    profile.write(folder / "Oculant Preferences.json");

    const std::string text = readFile(folder / "Oculant Preferences.json");
    // Permission bits 0600 mean that only the owner can read and write the file.
    EXPECT_EQ(modeOf(folder / "Oculant Preferences.json"), 0600u);
    // The file holds exactly encoded(), pretty-printed with one key per line and no trailing
    // newline.
    EXPECT_EQ(text, profile.encoded());
    EXPECT_NE(text.back(), '\n');
    EXPECT_NE(text.find("\n  \"allowDisplaySleep\""), std::string::npos) << text; // one key per line
    std::vector<std::string> keys;
    const JSON written = parseJSON(text);
    for (const auto& [key, value] : written.items())
        keys.push_back(key);
    // The keys are listed alphabetically, with schemaVersion among them.
    EXPECT_EQ(keys, (std::vector<std::string>{"allowDisplaySleep", "countdown", "countdownFormat",
                                              "countdownHourCycle", "countdownSeconds", "countdownTextSize",
                                              "defaultMinutes", "dockMode", "glyph", "lowOpacityIdle", "motion",
                                              "presets", "schemaVersion", "swapClicks"}));
    EXPECT_EQ(parseJSON(text)["presets"], JSON({240, 15}));      // in the order held
    EXPECT_EQ(parseJSON(text)["glyph"], "spiral-eyes");          // the built-in one behind the PNG
    // Reading the written file back gives an equal profile.
    EXPECT_EQ(SettingsProfile::read(folder / "Oculant Preferences.json"), profile);

    // An invalid profile writes nothing; a missing folder is not made.
    SettingsProfile invalid = profile;
    invalid.presets.clear();
    // Validation runs before the file is created, so an empty preset list leaves no file behind.
    EXPECT_EQ(outcomeOf([&] { invalid.write(folder / "invalid.json"); }), invalidValues);
    EXPECT_FALSE(std::filesystem::exists(folder / "invalid.json"));
    // A missing parent folder fails with FileError, and write does not create the folder.
    EXPECT_THROW(profile.write(folder / "missing" / "p.json"), FileError);
    EXPECT_FALSE(std::filesystem::exists(folder / "missing"));
}

TEST(SettingsProfile, ApplyingChangesOnlyTheProfilesKeys) {
    AppSettings settings;
    // Every field set here lies outside the profile, so the expected result shows them surviving
    // unchanged.
    settings.useCustomGlyph = true;
    settings.customGlyph = CustomGlyph{UUID::random(), "Mine"};
    settings.customIdleGlyph = CustomGlyph{UUID::random(), "Mine idle"};
    settings.customGlyphDimIdle = false;
    settings.batteryFloor = 40;
    settings.overrideLowPower = true;
    settings.closedLidACOnly = true;
    settings.triggersEnabled = false;
    settings.shortcuts.clear();
    settings.feedback.notifications = true;
    settings.historyRetentionDays = 90;

    const SettingsProfile profile = SettingsProfile::decode(writeJSON(validFile()));
    const AppSettings applied = profile.applying(settings);

    AppSettings expected = settings;
    expected.defaultMinutes = 30;
    expected.presets = {15, 30, 60}; // sorted
    expected.allowDisplaySleep = false;
    expected.glyph = Glyph::can;
    // Applying selects the profile's built-in glyph, so the custom PNG is switched off while the
    // custom glyph records stay as they were.
    expected.useCustomGlyph = false;
    expected.motion = Motion::lively;
    expected.countdown = true;
    expected.countdownFormat = CountdownFormat::clock;
    expected.countdownSeconds = CountdownSeconds::hide;
    expected.countdownHourCycle = CountdownHourCycle::twentyFourHour;
    expected.countdownTextSize = CountdownTextSize::small;
    expected.swapClicks = true;
    expected.lowOpacityIdle = true;
    expected.dockMode = "always";
    EXPECT_EQ(applied, expected);

    SettingsProfile invalid = profile;
    invalid.schemaVersion = 3;
    // Applying checks the schema version too, not only decoding.
    EXPECT_EQ(outcomeOf([&] { invalid.applying(settings); }), unsupportedVersion);
}

TEST(SettingsProfile, ChangeRows) {
    AppSettings custom;
    // Each row holds a label, the current value and the profile's value, and rows are listed only
    // for keys that differ. With a PNG in use, the icon row appears even for a profile exported
    // from the same settings, because the profile keeps the built-in glyph behind the PNG.
    custom.useCustomGlyph = true;
    custom.customGlyph = CustomGlyph{UUID::random(), "Mine"};

    AppSettings unsortedPresets;
    // The same presets in another order on each side give no row, so presets are compared as
    // sorted lists.
    unsortedPresets.presets = {60, 15, 30};
    SettingsProfile sortedProfile{AppSettings{}};
    sortedProfile.presets = {30, 60, 15};

    SettingsProfile everything = SettingsProfile::decode(writeJSON(validFile()));
    // A default of 1 forces a duration row against the default settings, whose duration displays
    // as Indefinite.
    everything.defaultMinutes = 1;

    using Rows = std::vector<SettingsProfile::Change>;
    struct Case {
        const char* name;
        AppSettings settings;
        SettingsProfile profile;
        Rows expected;
    };
    const Case cases[] = {
        {"exported here", AppSettings{}, SettingsProfile(AppSettings{}), {}},
        {"exported here with a PNG in use", custom, SettingsProfile(custom),
         {{"Menu bar icon", "Custom PNG", "Bug eyes"}}},
        {"preset order alone", unsortedPresets, sortedProfile, {}},
        {"every row, in order, PNG in use", custom, everything,
         {{"Default duration", "Indefinite", "1 minutes"},
          {"Duration presets", "15 min, 30 min, 60 min, 120 min, 240 min, 480 min", "15 min, 30 min, 60 min"},
          {"Allow display sleep", "On", "Off"},
          {"Menu bar icon", "Custom PNG", "Can"},
          {"Icon motion", "Subtle", "Lively"},
          {"Show countdown", "Off", "On"},
          {"Countdown format", "Compact · 1h 30m", "Clock · 1:30:00"},
          {"Countdown seconds", "Format default", "Hide"},
          {"Clock format", "Use locale setting", "24-hour"},
          {"Countdown text size", "Standard", "Small"},
          {"Menu opens with", "Left click", "Right click"},
          {"Dim idle icon", "Off", "On"},
          {"Show in Dock", "While a window is open", "Always"}}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.profile.changes(c.settings), c.expected) << c.name;

    // The remaining display values.
    AppSettings other;
    // This covers display strings the other cases miss; a dock mode outside the known names
    // displays as "While a window is open".
    other.dockMode = "something else";
    other.glyph = Glyph::catCans;
    other.countdownFormat = CountdownFormat::endTime;
    other.countdownSeconds = CountdownSeconds::show;
    other.countdownHourCycle = CountdownHourCycle::twelveHour;
    other.motion = Motion::off;
    SettingsProfile never{AppSettings{}};
    never.dockMode = "never";
    never.glyph = Glyph::spiralEyes;
    EXPECT_EQ(never.changes(other), (Rows{{"Menu bar icon", "Cat cans", "Spiral eyes"},
                                          {"Icon motion", "Off", "Subtle"},
                                          {"Countdown format", "End time", "Compact · 1h 30m"},
                                          {"Countdown seconds", "Show", "Format default"},
                                          {"Clock format", "12-hour", "Use locale setting"},
                                          {"Show in Dock", "While a window is open", "Never"}}));
}

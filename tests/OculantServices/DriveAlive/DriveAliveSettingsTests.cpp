/*
 * Checks the Drive Alive settings record: the validation message for the interval and the volume
 * list, which volumes a record lets be written under given conditions, and how the JSON stored
 * form decodes, including missing, odd and malformed fields. Small helpers build volumes whose
 * name and path derive from the id, decode text in one step, and reduce volume lists to their ids
 * so that results compare as plain string vectors.
 */
#include "OculantServices/DriveAlive/DriveAliveSettings.h"
#include "OculantPlatform/Foundation/JSONValue.h"
#include "support/Texts.h"

#include <gtest/gtest.h>

using namespace oculant;
using oculant::test::repeated;

namespace {

// Name and path are derived from the id, so volume("a") is {"a", "Disk a", "/Volumes/a"} in
// inherit mode with no grant; distinct ids therefore also give distinct paths.
DriveAliveVolume volume(const std::string& id, DriveAliveMode mode = DriveAliveMode::inherit) {
    return {id, "Disk " + id, "/Volumes/" + id, mode, std::nullopt};
}

// Parses the text and builds settings from it in one step, so a JSONDecodeError from either stage
// surfaces here.
DriveAliveSettings decode(const std::string& text) {
    return DriveAliveSettings::fromJSON(parseJSON(text));
}

// Keeps the input order, so the expectations below also check the order that eligibleVolumes
// returns.
std::vector<std::string> ids(const std::vector<DriveAliveVolume>& volumes) {
    std::vector<std::string> result;
    for (const auto& v : volumes)
        result.push_back(v.id);
    return result;
}

} // namespace

TEST(DriveAliveSettings, IntervalValidation) {
    const std::string interval = "Choose a Drive Alive interval from 30 seconds to 1 hour.";
    // Both ends of 30 to 3600 seconds are accepted, so the range is inclusive.
    for (const std::int64_t seconds : {30, 60, 3600}) {
        DriveAliveSettings settings;
        settings.intervalSeconds = seconds;
        EXPECT_FALSE(settings.validationMessage()) << seconds;
    }
    for (const std::int64_t seconds : {29, 3601, 0, -60}) {
        DriveAliveSettings settings;
        settings.intervalSeconds = seconds;
        // Duplicate ids alone would give the volume message, so getting the interval text shows
        // that the interval is checked first.
        settings.volumes = {volume("a"), volume("a")}; // the interval message wins
        EXPECT_EQ(settings.validationMessage(), interval) << seconds;
    }
}

TEST(DriveAliveSettings, VolumeValidation) {
    const std::string volumes = "Choose up to 20 distinct mounted volumes.";
    DriveAliveSettings settings;
    for (int i = 0; i < 20; ++i)
        settings.volumes.push_back(volume(std::to_string(i)));
    // Exactly 20 volumes pass, and the 21st brings the volume message.
    EXPECT_FALSE(settings.validationMessage());
    settings.volumes.push_back(volume("20"));
    EXPECT_EQ(settings.validationMessage(), volumes);

    settings.volumes = {volume("a"), volume("b")};
    // Only the id is made equal while the path differs, so duplicates are judged by id alone.
    settings.volumes[1].id = "a";
    settings.volumes[1].path = "/elsewhere";
    EXPECT_EQ(settings.validationMessage(), volumes) << "same id, different path";

    struct Case {
        const char* what;
        void (*change)(DriveAliveVolume&);
        bool valid;
    };
    // Each case changes one field of an otherwise valid volume and puts a limit on its edge: an id
    // of 4096 bytes passes and 4097 fails, "/" plus 4095 bytes passes and one more byte fails, and
    // a grant of 65536 bytes passes while 65537 fails. The accepted name is a three-byte sequence
    // repeated 255 times, yet 256 single bytes fail, so the name limit is not a byte count.
    const Case cases[] = {
        {"empty id", [](DriveAliveVolume& v) { v.id.clear(); }, false},
        {"id of 4096 bytes", [](DriveAliveVolume& v) { v.id = std::string(4096, 'i'); }, true},
        {"id of 4097 bytes", [](DriveAliveVolume& v) { v.id = std::string(4097, 'i'); }, false},
        {"empty name", [](DriveAliveVolume& v) { v.name.clear(); }, false},
        {"name of 255 characters", [](DriveAliveVolume& v) { v.name = repeated("e\xCC\x81", 255); }, true},
        {"name of 256 characters", [](DriveAliveVolume& v) { v.name = std::string(256, 'n'); }, false},
        {"relative path", [](DriveAliveVolume& v) { v.path = "Volumes/a"; }, false},
        {"path with a zero byte", [](DriveAliveVolume& v) { v.path = std::string("/a\0b", 4); }, false},
        {"path of 4096 bytes", [](DriveAliveVolume& v) { v.path = "/" + std::string(4095, 'p'); }, true},
        {"path of 4097 bytes", [](DriveAliveVolume& v) { v.path = "/" + std::string(4096, 'p'); }, false},
        {"grant of 65536 bytes", [](DriveAliveVolume& v) { v.grant = std::vector<std::uint8_t>(65536); },
         true},
        {"grant of 65537 bytes", [](DriveAliveVolume& v) { v.grant = std::vector<std::uint8_t>(65537); },
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // volume("x") is valid, so any failure comes only from the change.
        DriveAliveVolume v = volume("x");
        c.change(v);
        // The volume's own check and the record's message must agree: a lone invalid volume makes
        // validationMessage non-empty.
        EXPECT_EQ(v.isValid(), c.valid);
        DriveAliveSettings one;
        one.volumes = {v};
        EXPECT_EQ(one.validationMessage().has_value(), !c.valid);
    }
}

TEST(DriveAliveSettings, EligibleVolumes) {
    DriveAliveSettings settings;
    settings.enabled = true;
    // One volume of each mode, with the record enabled and the interval and onlyWhileAwake left at
    // their defaults.
    settings.volumes = {volume("inherit"), volume("awake", DriveAliveMode::awakeOnly),
                        volume("always", DriveAliveMode::always)};
    // With the first argument true, every mode is eligible, in the order listed.
    EXPECT_EQ(ids(settings.eligibleVolumes(true, false)),
              (std::vector<std::string>{"inherit", "awake", "always"}));
    // With it false, only the always volume is left while onlyWhileAwake keeps its default, which
    // this shows is on.
    EXPECT_EQ(ids(settings.eligibleVolumes(false, false)), (std::vector<std::string>{"always"}));
    settings.onlyWhileAwake = false;
    // With onlyWhileAwake off, inherit volumes follow the record and pass, while awakeOnly ones
    // still need the first argument.
    EXPECT_EQ(ids(settings.eligibleVolumes(false, false)), (std::vector<std::string>{"inherit", "always"}));
    // A true second argument empties the list whatever the modes are.
    EXPECT_TRUE(settings.eligibleVolumes(true, true).empty()) << "paused";
    settings.intervalSeconds = 10;
    // An interval of 10 fails validation, and the list comes back empty rather than filtered.
    EXPECT_TRUE(settings.eligibleVolumes(true, false).empty()) << "an invalid record writes nowhere";
    settings.intervalSeconds = 60;
    settings.enabled = false;
    // A disabled record yields nothing, even with a valid interval of 60.
    EXPECT_TRUE(settings.eligibleVolumes(true, false).empty());
}

TEST(DriveAliveSettings, StoredForm) {
    // Only enabled is present, and the result equals a default record with enabled set, so every
    // missing key takes its default.
    EXPECT_EQ(decode(R"({"enabled":true})"), ([] {
                  DriveAliveSettings s;
                  s.enabled = true;
                  return s;
              }()));
    // Decoding does not validate: 10 is below the 30-second floor yet comes back as stored.
    EXPECT_EQ(decode(R"({"intervalSeconds":10})").intervalSeconds, 10) << "read without clamping";

    // A missing mode gives inherit, while an unknown string and a number both fall back to
    // awakeOnly instead of failing; only the known string "always" is taken as written.
    const DriveAliveSettings modes = decode(R"({"volumes":[
        {"id":"a","name":"A","path":"/a"},
        {"id":"b","name":"B","path":"/b","mode":"sometimes"},
        {"id":"c","name":"C","path":"/c","mode":3},
        {"id":"d","name":"D","path":"/d","mode":"always"}]})");
    ASSERT_EQ(modes.volumes.size(), 4u);
    EXPECT_EQ(modes.volumes[0].mode, DriveAliveMode::inherit);
    EXPECT_EQ(modes.volumes[1].mode, DriveAliveMode::awakeOnly);
    EXPECT_EQ(modes.volumes[2].mode, DriveAliveMode::awakeOnly);
    EXPECT_EQ(modes.volumes[3].mode, DriveAliveMode::always);

    // Each text must throw: a volume without a path, an id that is a number, a grant that is not
    // base64, a two-character grant without padding, volumes given as an object, and enabled or
    // onlyWhileAwake of the wrong JSON type.
    for (const char* text :
         {R"({"volumes":[{"id":"a","name":"A"}]})", R"({"volumes":[{"id":1,"name":"A","path":"/a"}]})",
          R"({"volumes":[{"id":"a","name":"A","path":"/a","grant":"not base64!"}]})",
          R"({"volumes":[{"id":"a","name":"A","path":"/a","grant":"QQ"}]})", R"({"volumes":{}})",
          R"({"enabled":"true"})", R"({"onlyWhileAwake":0})"}) {
        SCOPED_TRACE(text);
        EXPECT_THROW(decode(text), JSONDecodeError);
    }
}

TEST(DriveAliveSettings, RoundTripKeepsGrantsByteForByte) {
    DriveAliveSettings settings;
    settings.intervalSeconds = 120;
    settings.volumes = {volume("a"), volume("b", DriveAliveMode::always), volume("c")};
    settings.volumes[0].grant = std::vector<std::uint8_t>{0xFB, 0xFF, 0x00};
    settings.volumes[2].grant = std::vector<std::uint8_t>{'a', 'b'};
    const std::string text = writeJSON(settings.toJSON());
    // Bytes 0xFB 0xFF 0x00 are +/8A in standard base64, and the written text escapes the slash as
    // \/; "ab" becomes YWI= with its padding kept.
    EXPECT_NE(text.find(R"("grant":"+\/8A")"), std::string::npos);
    EXPECT_NE(text.find(R"("grant":"YWI=")"), std::string::npos);
    const JSON stored = parseJSON(text);
    // A volume without a grant gets no grant key at all rather than an empty one.
    EXPECT_FALSE(stored["volumes"][1].contains("grant"));
    // The decoded record equals the original field for field, grants included.
    EXPECT_EQ(decode(text), settings);

    // All 256 byte values in one grant, so that no value is lost or altered through base64 and
    // JSON.
    std::vector<std::uint8_t> every(256);
    for (int i = 0; i < 256; ++i)
        every[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(i);
    settings.volumes[1].grant = every;
    EXPECT_EQ(decode(writeJSON(settings.toJSON())), settings);
}

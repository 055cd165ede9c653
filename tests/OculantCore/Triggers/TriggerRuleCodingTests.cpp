/*
 * Checks the JSON form of trigger rules and criteria: decoding a fixture, writing the exact text,
 * required versus optional members, and how malformed criteria are refused. Each criterion is an
 * object holding one key that names its kind; decode errors surface as JSONDecodeError, whose
 * message some tests compare exactly. Round trips are checked by rule and criterion equality
 * rather than by text, and the equality rules are checked separately.
 */
#include "OculantCore/Triggers/TriggerRule.h"

#include "OculantPlatform/Foundation/JSONValue.h"
#include "TriggerTestSupport.h"
#include "support/TempDir.h"

using namespace oculant;

namespace {

using C = TriggerCriterion;

// Returns the decode error's message, or "decoded" when decoding succeeds; any other exception
// propagates to the test.
std::string decodeFailure(const std::string& text) {
    try {
        TriggerCriterion::fromJSON(parseJSON(text));
    } catch (const JSONDecodeError& error) {
        return error.what();
    }
    return "decoded";
}

// Builds a rule whose id, name, enabled flag and one criterion are fixed; `members` is appended
// before the closing brace, so it must start with a comma.
std::string ruleText(const std::string& members) {
    return R"({"id":"6F1C2A53-9B0E-4D2B-8E37-0A4C1B2D3E4F","name":"R","enabled":true,"criteria":[{"power":{"onBattery":false}}])" +
           members + "}";
}

} // namespace

TEST(TriggerRuleCoding, FixtureRoundTripsToEqualRules) {
    const auto text = test::readFile(test::fixturePath("triggers/rules.json"));
    const auto rules = decodeTriggerRules(parseJSON(text));
    ASSERT_EQ(rules.size(), 2u);

    // Every kind is present.
    std::set<TriggerCriterion::Kind> kinds;
    for (const auto& rule : rules)
        for (const auto& criterion : rule.criteria)
            kinds.insert(criterion.kind());
    // The set holds distinct kinds, so reaching kindCount means every kind appears at least once
    // across the two rules.
    EXPECT_EQ(kinds.size(), TriggerCriterion::kindCount);

    const auto& first = rules[0];
    EXPECT_EQ(first.id.string(), "6F1C2A53-9B0E-4D2B-8E37-0A4C1B2D3E4F");
    EXPECT_TRUE(first.closedLid);
    EXPECT_EQ(first.graceSeconds, 120.5);
    // pausedUntil decodes from a plain number of seconds, and the fraction is kept.
    EXPECT_EQ(first.pausedUntil, Date{794448000.25});
    EXPECT_EQ(first.criteria[2].as<C::ProcessInstance>()->identity,
              (ProcessIdentity{4242, 1767225600123456}));
    EXPECT_EQ(first.criteria[3].as<C::Schedule>()->schedule, (WeeklySchedule{{2, 3, 4, 5, 6}, 1320, 360}));
    EXPECT_EQ(first.criteria[11].as<C::WiFi>()->ssid, (std::vector<std::uint8_t>{'H', 'o', 'm', 'e', 0xFF}));

    const auto& second = rules[1];
    // Decoding keeps surrounding spaces; blank-name checks happen at matching and storing, not
    // here.
    EXPECT_EQ(second.name, " Devices and load ");
    EXPECT_FALSE(second.enabled);
    EXPECT_FALSE(second.closedLid); // missing reads as false
    EXPECT_FALSE(second.pausedUntil.has_value());
    EXPECT_EQ(second.criteria[0].as<C::Volume>()->path, "/Volumes/Backup");
    EXPECT_EQ(second.criteria[4].as<C::Bluetooth>()->device->address(), "aa:bb:cc:dd:ee:0f");
    // A missing device decodes to nullopt.
    EXPECT_FALSE(second.criteria[5].as<C::Bluetooth>()->device.has_value());
    EXPECT_EQ(second.criteria[9].as<C::Idle>()->seconds, 300.5);

    const auto reencoded = writeJSON(encodeTriggerRules(rules));
    // Rules are compared by equality rather than text, so this holds whatever the member order of
    // the fixture.
    EXPECT_EQ(decodeTriggerRules(parseJSON(reencoded)), rules);
}

TEST(TriggerRuleCoding, WritesTheExactForm) {
    // The writer uses a fixed member order, upper-cases the id, writes a single unnamed value
    // under "_0", leaves out a nullopt Bluetooth device, escapes "/" as "\/", and writes the SSID
    // bytes as text that JSON can carry.
    TriggerRule rule("Agent", {C::Process{"codex"}, C::Mirrored{true}, C::Bluetooth{std::nullopt, "Pods"},
                               C::WiFi{{0xFF, 0x00}}, C::Volume{"/Volumes/X"}});
    rule.id = *UUID::parse("0b9f8e7d-6c5b-4a39-8281-706f5e4d3c2b");
    EXPECT_EQ(
        writeJSON(rule.toJSON()),
        R"({"id":"0B9F8E7D-6C5B-4A39-8281-706F5E4D3C2B","name":"Agent","enabled":true,"criteria":[)"
        R"({"process":{"name":"codex"}},{"mirrored":{"_0":true}},{"bluetooth":{"name":"Pods"}},)"
        R"({"wifi":{"ssid":"\/wA="}},{"volume":{"path":"\/Volumes\/X"}}],)"
        R"("displayAwake":false,"closedLid":false,"lowPowerOverride":false,"dwellSeconds":0,"graceSeconds":0})");
    rule.pausedUntil = Date{800000000.5};
    // pausedUntil is written only when set, as a number of seconds.
    EXPECT_EQ(rule.toJSON()["pausedUntil"], JSON(800000000.5));
}

TEST(TriggerRuleCoding, OptionalAndRequiredMembers) {
    // Null for closedLid or pausedUntil reads as absent, and an unknown member such as "extra" is
    // ignored. closedLid is written back as false, never as null.
    const auto plain = TriggerRule::fromJSON(parseJSON(ruleText(
        R"(,"displayAwake":false,"lowPowerOverride":false,"dwellSeconds":0,"graceSeconds":0,"closedLid":null,"pausedUntil":null,"extra":1)")));
    EXPECT_FALSE(plain.closedLid);
    EXPECT_FALSE(plain.pausedUntil.has_value());
    EXPECT_EQ(plain.toJSON()["closedLid"], JSON(false));
    EXPECT_FALSE(plain.toJSON().contains("pausedUntil"));

    // displayAwake, lowPowerOverride, dwellSeconds and graceSeconds are required, and null or a
    // wrong type is refused. closedLid may be missing but must be a boolean when present.
    const char* broken[] = {
        R"(,"displayAwake":false,"dwellSeconds":0,"graceSeconds":0)", // no lowPowerOverride
        R"(,"displayAwake":null,"lowPowerOverride":false,"dwellSeconds":0,"graceSeconds":0)", // null required
        R"(,"displayAwake":1,"lowPowerOverride":false,"dwellSeconds":0,"graceSeconds":0)",    // wrong type
        R"(,"displayAwake":false,"lowPowerOverride":false,"dwellSeconds":"0","graceSeconds":0)",
        R"(,"displayAwake":false,"lowPowerOverride":false,"dwellSeconds":0,"graceSeconds":0,"closedLid":"no")",
    };
    for (const char* members : broken)
        EXPECT_THROW(TriggerRule::fromJSON(parseJSON(ruleText(members))), JSONDecodeError) << members;
    // The rule list must be a JSON array; an object is refused.
    EXPECT_THROW(decodeTriggerRules(parseJSON("{}")), JSONDecodeError);
}

TEST(TriggerRuleCoding, CriterionDecodeFailures) {
    // The count covers only keys that name a kind. Two kinds, none, or a misspelt kind all give
    // this message, while an unknown key beside one valid kind ("note") is ignored, as is an
    // unknown member inside the kind.
    const std::string wrongCount = "Invalid number of keys found, expected one.";
    EXPECT_EQ(
        decodeFailure(R"({"process":{"name":"a"},"application":{"bundleID":"b","frontmostOnly":false}})"),
        wrongCount);
    EXPECT_EQ(decodeFailure("{}"), wrongCount);
    EXPECT_EQ(decodeFailure(R"({"proces":{"name":"a"}})"), wrongCount);
    EXPECT_EQ(decodeFailure(R"({"process":{"name":"a"},"note":"ignored"})"), "decoded");
    EXPECT_EQ(decodeFailure(R"({"process":{"name":"a","other":1}})"), "decoded");
    // A present but malformed address is refused with its own message, while null reads as no
    // device.
    EXPECT_EQ(decodeFailure(R"({"bluetooth":{"name":"a","device":"zz"}})"), "Invalid Bluetooth address.");
    EXPECT_EQ(decodeFailure(R"({"bluetooth":{"name":"a","device":null}})"), "decoded");
    // Refused shapes include a non-object payload, a missing member, an integer field given 1.5, a
    // pid of 2147483648 (2^31, beyond a signed 32-bit int), and a negative start time.
    for (const char* bad : {
             R"([])",
             R"({"process":"make"})",
             R"({"process":{}})",
             R"({"mirrored":{"value":true}})",
             R"({"battery":{"minimum":1.5,"maximum":2}})",
             R"({"cpu":{"percent":50}})",
             R"({"wifi":{"ssid":"not base64!"}})",
             R"({"processInstance":{"_0":{"pid":2147483648,"startedAtMicroseconds":1}}})",
             R"({"processInstance":{"_0":{"pid":1,"startedAtMicroseconds":-1}}})",
             R"({"usb":{"name":"x"}})",
         })
        EXPECT_NE(decodeFailure(bad), "decoded") << bad;
    // Out-of-range values decode; validation catches them.
    const auto battery = TriggerCriterion::fromJSON(parseJSON(R"({"battery":{"minimum":80,"maximum":20}})"));
    EXPECT_EQ(battery, C(C::Battery{80, 20}));
    EXPECT_FALSE(battery.isValid());
    // A negative pid decodes, and the largest unsigned 64-bit start time survives unchanged.
    const auto big = TriggerCriterion::fromJSON(
        parseJSON(R"({"processInstance":{"_0":{"pid":-5,"startedAtMicroseconds":18446744073709551615}}})"));
    EXPECT_EQ(big.as<C::ProcessInstance>()->identity.startedAtMicroseconds, 18446744073709551615ull);
}

// SSIDs that are not valid UTF-8, including one holding a zero byte, must come back byte for byte.
TEST(TriggerRuleCoding, WifiBytesSurviveARoundTrip) {
    for (const auto& ssid :
         std::vector<std::vector<std::uint8_t>>{{0x80}, {0xC3, 0x28, 0x00}, {'a', 'b', 'c', 'd'}}) {
        const C criterion = C::WiFi{ssid};
        EXPECT_EQ(TriggerCriterion::fromJSON(parseJSON(writeJSON(criterion.toJSON()))), criterion);
    }
}

// Rule equality compares every field, so reordered criteria, a changed device label, a pause or a
// different id each make rules unequal.
TEST(TriggerRuleEquality, ComparesEveryFieldInOrder) {
    TriggerRule base("Rule", {C::Process{"make"}, C::USB{{1, 2, std::nullopt}, "Dock"}});
    auto same = base;
    EXPECT_EQ(base, same);

    auto reordered = base;
    std::swap(reordered.criteria[0], reordered.criteria[1]);
    EXPECT_NE(base, reordered);

    auto relabelled = base;
    relabelled.criteria[1].as<C::USB>()->name = "Hub";
    EXPECT_NE(base, relabelled);

    auto paused = base;
    paused.pausedUntil = Date{1};
    EXPECT_NE(base, paused);

    auto otherID = base;
    otherID.id = UUID::random();
    EXPECT_NE(base, otherID);

    // Texts compare under canonical equivalence: "é" composed equals "e" + combining acute.
    auto composed = base;
    composed.name = "Caf\xC3\xA9";
    auto decomposed = base;
    decomposed.name = "Cafe\xCC\x81";
    EXPECT_EQ(composed, decomposed);
    // Text equality is case-sensitive, and criteria of different kinds differ even when their text
    // is the same.
    EXPECT_NE(C(C::Process{"Make"}), C(C::Process{"make"}));
    EXPECT_EQ(C(C::Process{"Caf\xC3\xA9"}), C(C::Process{"Cafe\xCC\x81"}));
    EXPECT_NE(C(C::Network{"10.0.0.1"}), C(C::Gateway{"10.0.0.1"}));

    // Numbers compare by value: NaN delays are never equal.
    auto nan = base;
    nan.dwellSeconds = std::nan("");
    // dwellSeconds is compared by numeric value, so a NaN makes a rule unequal to itself.
    EXPECT_NE(nan, nan);

    // A new rule is enabled, its three flags are false and its dwell is zero. Each construction
    // draws a fresh id, so two identical constructions still differ.
    const TriggerRule fresh("New", {C::Power{false}});
    EXPECT_TRUE(fresh.enabled);
    EXPECT_FALSE(fresh.displayAwake || fresh.closedLid || fresh.lowPowerOverride);
    EXPECT_EQ(fresh.dwellSeconds, 0);
    EXPECT_NE(fresh.id, TriggerRule("New", {C::Power{false}}).id);
}

/*
 * Pins down the control protocol's JSON wire form with GoogleTest. Requests and replies must
 * encode to exact bytes, with keys sorted at every level and "/" written as "\/", and those bytes
 * must decode back to equal values. Decoding fills defaults for absent or null members and ignores
 * unknown ones. It throws JSONDecodeError on wrong types, unknown actions, repeated keys, trailing
 * text and deep nesting, and encoding throws JSONEncodingError on non-finite numbers. Further
 * tests cut the top-level "snapshot" member out of reply text and check that the quick
 * well-formedness test agrees with the general reader JSON::accept.
 */
#include "OculantControl/Protocol/ControlRequest.h"
#include "OculantControl/Protocol/ControlResponse.h"
#include "OculantControl/Protocol/WireJSON.h"
#include "support/DeepJSON.h"

#include <gtest/gtest.h>
#include <limits>

using namespace oculant;

namespace {

const UUID holdID = *UUID::parse("7C9E6679-7425-40DE-944B-E07FC1F90AE7");

Hold wireHold() {
    Hold hold;
    hold.id = holdID;
    hold.source = HoldSource::cli;
    hold.label = "Build/test";
    hold.createdAt = Date::fromUnix(1'700'000'000);
    hold.expiry = Date::fromUnix(1'700'003'600.5);
    return hold;
}

} // namespace

// Each case is checked both ways: encoding must give exactly the expected text, and decoding that
// text must give back the request.
TEST(WireJSON, EncodesRequestsByteForByte) {
    struct Case {
        const char* name;
        ControlRequest request;
        const char* expected;
    };
    // Unset optionals (id, duration, until) are left out of the text. The four booleans appear in
    // every case even when false. The empty request shows the defaults: action "status" and label
    // "Command line".
    const Case cases[] = {
        {"start with label and duration",
         {.action = ControlAction::start, .label = "x", .duration = 60},
         R"({"action":"start","closedLid":false,"displayAwake":false,"duration":60,"label":"x","lowPowerOverride":false,"removeLidPermission":false})"},
        {"release by id, slash escaped, fractional duration",
         {.action = ControlAction::renew,
          .id = holdID,
          .label = "a/b",
          .duration = 1.5,
          .until = "17:30",
          .displayAwake = true,
          .lowPowerOverride = true,
          .closedLid = true,
          .removeLidPermission = true},
         R"({"action":"renew","closedLid":true,"displayAwake":true,"duration":1.5,"id":"7C9E6679-7425-40DE-944B-E07FC1F90AE7","label":"a\/b","lowPowerOverride":true,"removeLidPermission":true,"until":"17:30"})"},
        {"default request",
         {},
         R"({"action":"status","closedLid":false,"displayAwake":false,"label":"Command line","lowPowerOverride":false,"removeLidPermission":false})"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(WireJSON::encode(c.request), c.expected);
        // Decoding the expected text also proves that the "\/" escape reads back as "/" and that
        // 1.5 reads back unchanged.
        EXPECT_EQ(WireJSON::decode<ControlRequest>(c.expected), c.request);
    }
}

TEST(WireJSON, EncodesRepliesByteForByteWithDatesSince1970) {
    // A reply with only ok set encodes to that one member, so every unset optional member of a
    // reply is omitted.
    EXPECT_EQ(WireJSON::encode(ControlResponse{.ok = true}), R"({"ok":true})");

    ControlResponse full;
    full.ok = false;
    full.id = holdID;
    // The second value of the snapshot appears on the wire as automationPaused:true.
    full.snapshot = EngineSnapshot{{wireHold()}, true};
    full.message = "That hold has ended or doesn't exist.";
    full.code = "holdNotFound";
    full.helperInstallation = "none";
    full.lidPermission = "ready";
    full.appPID = 4242;
    // Adjacent raw literals concatenate into one line. Keys are sorted inside the snapshot and
    // inside the hold, not only at the top level.
    const std::string expected =
        R"({"appPID":4242,"code":"holdNotFound","helperInstallation":"none","id":"7C9E6679-7425-40DE-944B-E07FC1F90AE7",)"
        R"("lidPermission":"ready","message":"That hold has ended or doesn't exist.","ok":false,)"
        R"("snapshot":{"automationPaused":true,"holds":[{"createdAt":1700000000,"displayAwake":false,)"
        R"("expiry":1700003600.5,"id":"7C9E6679-7425-40DE-944B-E07FC1F90AE7","label":"Build\/test",)"
        R"("lowPowerOverride":false,"source":"cli"}]}})";
    EXPECT_EQ(WireJSON::encode(full), expected);
    // Decoding the dates as seconds since 1970 must restore the fractional expiry exactly for the
    // replies to compare equal.
    EXPECT_EQ(WireJSON::decode<ControlResponse>(expected), full);
}

TEST(WireJSON, CarriesTheClosedLidStateWhole) {
    HelperState state;
    state.buildIdentity = "local-sudo";
    state.generation = *UUID::parse("00000000-0000-4000-8000-0000000000AB");
    state.ready = true;
    state.phase = HelperPhase::on;
    state.enabled = true;
    state.leaseID = holdID;
    state.leaseRemainingSeconds = 12.5;
    state.readback = {.effectiveDisabled = true, .storedDisabled = true};
    state.environment = {.powerSource = ClosedLidPowerSource::ac,
                         .batteryPercent = 80,
                         .lowPowerMode = false,
                         .thermal = ClosedLidThermal::nominal,
                         .lidClosed = true};
    ControlResponse reply;
    reply.ok = true;
    reply.helper = state;
    // protocolVersion:1 is written although the test never sets it. Nested objects (environment,
    // readback) are sorted too, and leaseRemainingSeconds keeps its fraction.
    const std::string expected =
        R"({"helper":{"buildIdentity":"local-sudo","enabled":true,"environment":{"batteryPercent":80,)"
        R"("lidClosed":true,"lowPowerMode":false,"powerSource":"ac","thermal":"nominal"},)"
        R"("generation":"00000000-0000-4000-8000-0000000000AB","leaseID":"7C9E6679-7425-40DE-944B-E07FC1F90AE7",)"
        R"("leaseRemainingSeconds":12.5,"phase":"on","protocolVersion":1,)"
        R"("readback":{"effectiveDisabled":true,"storedDisabled":true},"ready":true},"ok":true})";
    EXPECT_EQ(WireJSON::encode(reply), expected);
    EXPECT_EQ(WireJSON::decode<ControlResponse>(expected), reply);
    // A helper object holding only "ready" is refused, so decoding a helper needs more of its
    // members than that one.
    EXPECT_THROW(WireJSON::decode<ControlResponse>(R"({"ok":true,"helper":{"ready":true}})"), JSONDecodeError);
}

TEST(WireJSON, RequestDecodingDefaultsAndFailures) {
    // Decoding defaults.
    const auto minimal = WireJSON::decode<ControlRequest>(R"({"action":"status"})");
    // Only "action" is needed: every other member takes the value a default-constructed request
    // has.
    EXPECT_EQ(minimal, ControlRequest{});
    EXPECT_EQ(minimal.label, "Command line");

    struct Accepted {
        const char* line;
        ControlRequest expected;
    };
    // Unknown members are ignored however deeply they nest, and null counts as absent for every
    // optional member. A lower-case UUID is accepted, and the escaped slash in a label decodes to
    // "/".
    const Accepted accepted[] = {
        {R"({"action":"stopAll","volume":3,"extra":{"nested":[1,2]}})", {.action = ControlAction::stopAll}},
        {R"({"action":"start","id":null,"label":null,"duration":null,"until":null,"displayAwake":null})",
         {.action = ControlAction::start}},
        {R"({"action":"release","id":"7c9e6679-7425-40de-944b-e07fc1f90ae7","label":"x/y"})",
         {.action = ControlAction::release, .id = holdID, .label = "x/y"}},
        {R"({"action":"start","label":"a\/b","duration":5400})",
         {.action = ControlAction::start, .label = "a/b", .duration = 5400}},
        {R"({"action":"prepareUninstall","removeLidPermission":true})",
         {.action = ControlAction::prepareUninstall, .removeLidPermission = true}},
    };
    for (const auto& c : accepted) {
        SCOPED_TRACE(c.line);
        EXPECT_EQ(WireJSON::decode<ControlRequest>(c.line), c.expected);
    }

    // Refused: a missing, null or non-string action; a wrong-case or unknown action; strings or 1
    // where a number or boolean is expected; an unparseable UUID; a non-string label; a top level
    // that is not an object; trailing text; non-JSON; empty input.
    const char* refused[] = {
        R"({})",
        R"({"action":"Status"})",
        R"({"action":"sleep"})",
        R"({"action":null})",
        R"({"action":3})",
        R"({"action":"start","duration":"60"})",
        R"({"action":"start","displayAwake":1})",
        R"({"action":"start","displayAwake":"true"})",
        R"({"action":"release","id":"not-a-uuid"})",
        R"({"action":"start","label":7})",
        R"(["status"])",
        R"("status")",
        R"({"action":"status"} trailing)",
        R"(not json)",
        "",
    };
    for (const char* line : refused) {
        SCOPED_TRACE(line);
        EXPECT_THROW(WireJSON::decode<ControlRequest>(line), JSONDecodeError);
    }
}

// The general reader keeps the last of two members of one name: a request that says two
// things would run the one its sender may not have meant.
TEST(WireJSON, ARequestNamingAMemberTwiceIsRefused) {
    struct Refused {
        const char* line;
        const char* message;
    };
    const Refused refused[] = {
        {R"({"action":"status","action":"stopAll"})", R"(Duplicate key "action".)"},
        {R"({"action":"status","\u0061ction":"stopAll"})", R"(Duplicate key "action".)"},
        {R"({"action":"start","label":"a","duration":60,"label":"b"})", R"(Duplicate key "label".)"},
        {R"({"action":"start","displayAwake":false,"displayAwake":true})", R"(Duplicate key "displayAwake".)"},
        {R"({"action":"status","extra":[{"x":1,"x":2}]})", R"(Duplicate key "x".)"},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(c.line);
        // The decode must throw. ADD_FAILURE records it if decoding returns, and the message is
        // then compared exactly.
        try {
            WireJSON::decode<ControlRequest>(c.line);
            ADD_FAILURE() << "decoded";
        } catch (const JSONDecodeError& error) {
            EXPECT_STREQ(error.what(), c.message);
        }
    }
    // One name in different objects is no repetition.
    EXPECT_EQ(WireJSON::decode<ControlRequest>(
                  R"({"action":"stopAll","extra":{"action":"status"},"list":[{"a":1},{"a":2}],"a":[]})"),
              ControlRequest{.action = ControlAction::stopAll});
}

TEST(WireJSON, ReplyDecodingDefaultsAndFailures) {
    // ok may be false but must be present, a null message reads as absent, and the unknown
    // "future" member is ignored, leaving a default reply.
    const auto reply = WireJSON::decode<ControlResponse>(R"({"ok":false,"message":null,"future":1})");
    EXPECT_EQ(reply, ControlResponse{});

    // appPID must be an integer in the signed 32-bit range (2147483648 is one past its maximum). A
    // snapshot needs automationPaused, and each hold needs valid members, so a hold with an id of
    // "x" fails.
    const char* refused[] = {
        R"({})",
        R"({"message":"x"})",
        R"({"ok":null})",
        R"({"ok":1})",
        R"({"ok":true,"appPID":2147483648})",
        R"({"ok":true,"appPID":1.5})",
        R"({"ok":true,"snapshot":{"holds":[]}})",
        R"({"ok":true,"snapshot":{"automationPaused":false,"holds":[{"id":"x"}]}})",
    };
    for (const char* line : refused) {
        SCOPED_TRACE(line);
        EXPECT_THROW(WireJSON::decode<ControlResponse>(line), JSONDecodeError);
    }
}

TEST(WireJSON, RefusesNonFiniteNumbers) {
    for (const double bad :
         {std::numeric_limits<double>::infinity(), std::numeric_limits<double>::quiet_NaN()}) {
        // Infinity and NaN have no JSON form, so encoding the duration throws JSONEncodingError
        // rather than writing text.
        ControlRequest request{.action = ControlAction::start, .duration = bad};
        EXPECT_THROW(WireJSON::encode(request), JSONEncodingError);
    }
}

TEST(ControlAction, RawValuesRoundTripAndAreCaseSensitive) {
    // Each action must map to its raw string and back. Lookup is exact, so "stopall" and the empty
    // string map to no action.
    for (const auto action : allControlActions)
        EXPECT_EQ(controlActionFrom(rawValue(action)), action);
    EXPECT_EQ(rawValue(ControlAction::lidPermissionInstall), "lidPermissionInstall");
    EXPECT_EQ(controlActionFrom("stopall"), std::nullopt);
    EXPECT_EQ(controlActionFrom(""), std::nullopt);
}

TEST(WireJSON, TooDeeplyNestedLinesAreRefused) {
    using namespace oculant::test;
    // The wire takes lines of up to 64 KiB; each of these fits and is tens of thousands deep.
    const std::string request = R"({"action":"start","label":"x"})";
    const std::string reply = R"({"ok":true,"message":"x"})";
    const std::string deep = nestedArrays(30'000);
    const std::string lines[] = {
        deep,
        nestedObjects(10'000),
        withLeadingMember(request, deep),
        R"({"action":"start","extra":)" + deep + R"(,"label":"x"})",
        R"({"action":"start","extra":{"nested":)" + nestedObjects(10'000) + R"(,"more":1},"label":"x"})",
    };
    for (const auto& line : lines) {
        ASSERT_LT(line.size(), 65'536u);
        EXPECT_THROW(WireJSON::decode<ControlRequest>(line), JSONDecodeError) << line.substr(0, 60);
    }
    // Replies get the same limit, including depth inside the helper object before a valid "ready".
    EXPECT_THROW(WireJSON::decode<ControlResponse>(withLeadingMember(reply, deep)), JSONDecodeError);
    EXPECT_THROW(
        WireJSON::decode<ControlResponse>(R"({"ok":true,"helper":{"deep":)" + deep + R"(,"ready":true}})"),
        JSONDecodeError);
}

// A reply read without its snapshot: the member is cut out wherever it stands, strings that look
// like JSON inside it or around it do not mislead the cut, and everything else reads as before.
TEST(WireJSON, RepliesReadWithoutTheirSnapshot) {
    struct Case {
        const char* line;
        const char* rest;
    };
    // The member and one adjoining comma are removed whether the member comes first or in the
    // middle, and the spacing around the rest is kept. Brackets and quotes inside strings within
    // the value do not end the cut early. A name spelled with an escape, a key inside a string, a
    // member nested below the top level, and a reply with no snapshot all come back unchanged.
    const Case cases[] = {
        {R"({"ok":true,"snapshot":{"holds":[]}})", R"({"ok":true})"},
        {R"({"snapshot":{"holds":[]},"ok":true})", R"({"ok":true})"},
        {R"({"a":1,"snapshot":[1,{"b":"}]\"{"}],"ok":true})", R"({"a":1,"ok":true})"},
        {R"({"snapshot":"only"})", R"({})"},
        {R"( { "ok" : true , "snapshot" : { } } )", R"( { "ok" : true  } )"},
        {R"({"message":"\"snapshot\":{","ok":true})", R"({"message":"\"snapshot\":{","ok":true})"},
        {R"({"snap\u0073hot":{},"ok":true})", R"({"snap\u0073hot":{},"ok":true})"},
        {R"([{"snapshot":1}])", R"([{"snapshot":1}])"},
        {R"({"ok":true})", R"({"ok":true})"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        EXPECT_EQ(WireJSON::withoutTopLevelMember(c.line, "snapshot"), c.rest);
    }

    ControlResponse started;
    started.ok = true;
    started.id = holdID;
    started.snapshot = EngineSnapshot{{wireHold(), wireHold()}, false};
    // The message imitates the start of a snapshot member, so the cut must find the real member in
    // encoded output rather than the first matching text.
    started.message = "{\"snapshot\":";
    const std::string line = WireJSON::encode(started);
    ControlResponse expected = started;
    expected.snapshot.reset();
    // The reply read this way equals the one sent, minus only its snapshot.
    EXPECT_EQ(WireJSON::decodeWithoutSnapshot<ControlResponse>(line), expected);

    // Text that is not JSON, even inside the snapshot, is refused in the usual words; a snapshot
    // that is JSON but no state is not read.
    for (const char* broken :
         {R"({"ok":true,"snapshot":{"holds":[1,,2]}})", R"({"ok":true,"snapshot":)", "nonsense"}) {
        SCOPED_TRACE(broken);
        // Record the general decoder's message first. Skipping the snapshot must fail on the same
        // text with word-for-word the same message.
        std::string usual;
        try {
            WireJSON::decode<ControlResponse>(broken);
        } catch (const JSONDecodeError& error) {
            usual = error.what();
        }
        ASSERT_FALSE(usual.empty());
        try {
            WireJSON::decodeWithoutSnapshot<ControlResponse>(broken);
            ADD_FAILURE() << "read";
        } catch (const JSONDecodeError& error) {
            EXPECT_EQ(std::string(error.what()), usual);
        }
    }
    // A snapshot that is valid JSON but holds an invalid hold is skipped unread, so this reply
    // decodes.
    EXPECT_EQ(
        WireJSON::decodeWithoutSnapshot<ControlResponse>(R"({"ok":true,"snapshot":{"holds":[{"id":"x"}]}})"),
        ControlResponse{.ok = true});
}

TEST(WireJSON, WellFormednessAgreesWithTheGeneralReader) {
    // Texts at the edges of the grammar, then every reply that small edits make of a real one:
    // the quick check must take exactly what the general reader takes.
    const std::vector<std::string> edges = {"",
                                            " ",
                                            "{}",
                                            "[]",
                                            " [ ] ",
                                            "{ }",
                                            "[1,]",
                                            "{\"a\":1,}",
                                            "{\"a\"}",
                                            "{1:2}",
                                            "[1 2]",
                                            "[[[]]]",
                                            "[[[]]",
                                            "]",
                                            "{\"a\":[{\"b\":{}}]}",
                                            "true",
                                            "tru",
                                            "truex",
                                            "null ",
                                            "nul",
                                            "false,",
                                            "0",
                                            "-0",
                                            "01",
                                            "-01",
                                            "1.",
                                            ".5",
                                            "1.5e",
                                            "1.5e+",
                                            "1.5E-3",
                                            "1e308",
                                            "1e309",
                                            "-1e309",
                                            "1e-400", "1.5e308", "1.8e308", "-1e400", "1e+309", "0.0001e-320", "0.00e999", "123e-330",
        "1e999999999999999999", "1e-999999999999999999", "0.001e311", "1000e-311", "-0.0e400",
                                            "123456789012345678901234567890",
                                            std::string(310, '9'),
                                            std::string(308, '9'),
                                            "1" + std::string(320, '0') + ".5",
                                            "+1",
                                            "- 1",
                                            "--1",
                                            "0x10",
                                            "\"a\\u00e9\"",
                                            "\"\\uD83D\\uDE00\"",
                                            "\"\\uD83D\"",
                                            "\"\\uDE00\"",
                                            "\"\\uD83Dx\"",
                                            "\"\\uD83D\\u0041\"",
                                            "\"\\u12\"",
                                            "\"\\uZZZZ\"",
                                            "\"\\x\"",
                                            "\"\\/\\b\\f\\n\\r\\t\\\"\\\\\"",
                                            "\"tab\there\"",
                                            std::string("\"nul\0\"", 6),
                                            "\"\xC3\xA9\"",
                                            "\"\xC3\"",
                                            "\"\xC0\xAF\"",
                                            "\"\xE0\x80\xAF\"",
                                            "\"\xED\xA0\x80\"",
                                            "\"\xF4\x90\x80\x80\"",
                                            "\"\xF0\x9F\x98\x80\"",
                                            "\"\xF5\x80\x80\x80\"",
                                            "\"\x80\"",
                                            "\"\xEF\xBB\xBF\"",
                                            "\xEF\xBB\xBF{}",
                                            "\"unterminated",
                                            "{\"a\":1}{}",
                                            "[1]\n",
                                            "\t{\r\n}\t",
                                            "[" + std::string(5000, '[') + std::string(5000, ']') + "]",
                                            "/* c */ {}",
                                            "{\"a\":1 // c\n}"};
    for (const std::string& text : edges) {
        SCOPED_TRACE(text.substr(0, 80));
        // Whatever the general reader decides for each edge case, the quick check must decide the
        // same. The cases cover out-of-range numbers, lone surrogate escapes, malformed UTF-8, a
        // byte-order mark, comments and 5001 levels of arrays.
        EXPECT_EQ(WireJSON::isWellFormed(text), JSON::accept(text.begin(), text.end()));
    }

    ControlResponse started;
    started.ok = true;
    started.id = holdID;
    Hold other = wireHold();
    // The label mixes two- and four-byte UTF-8, quotes, a backslash, a tab and a slash, so the
    // base reply exercises string escapes. The second hold has no expiry.
    other.label = "caf\xC3\xA9 \xF0\x9F\x98\x80 \"quoted\" \\ tab\t/";
    other.expiry.reset();
    started.snapshot = EngineSnapshot{{wireHold(), other}, false};
    started.message = "-1.5e3 [x]";
    const std::string reply = WireJSON::encode(started);
    ASSERT_TRUE(WireJSON::isWellFormed(reply));

    // Edits draw from structural characters, number and literal characters, and UTF-8 lead and
    // continuation bytes, so the edits can break or repair structure, numbers and encoding.
    const std::string alphabet =
        std::string("{}[],:\"\\ \t\n0123456789-+.eEtfnu/xA") + "\xC3\xA9\x80\xED\xF0\x9F";
    // A linear congruential generator with a fixed seed makes every run edit the same way. The low
    // 8 bits are dropped before taking a value below bound. From seed 12345 the first state is
    // 87628868; shifted that is 342300, so next(3) gives 0 and round one makes one edit.
    std::uint32_t state = 12345;
    auto next = [&state](std::uint32_t bound) {
        state = state * 1664525u + 1013904223u;
        return (state >> 8) % bound;
    };
    int refused = 0;
    for (int round = 0; round < 6000; ++round) {
        std::string text = reply;
        const int edits = 1 + static_cast<int>(next(3));
        // Stopping on empty text keeps next from taking a value modulo zero. A resize at position
        // 0 empties the text.
        for (int edit = 0; edit < edits && !text.empty(); ++edit) {
            const std::size_t at = next(static_cast<std::uint32_t>(text.size()));
            const char byte = alphabet[next(static_cast<std::uint32_t>(alphabet.size()))];
            // Delete a byte, insert one, overwrite one, or cut the text at the chosen position.
            switch (next(4)) {
            case 0:
                text.erase(at, 1);
                break;
            case 1:
                text.insert(at, 1, byte);
                break;
            case 2:
                text[at] = byte;
                break;
            default:
                text.resize(at);
                break;
            }
        }
        const bool expected = JSON::accept(text.begin(), text.end());
        // Counting refusals lets the end of the test check that the edits produced both accepted
        // and refused texts, so the agreement is not vacuous.
        refused += expected ? 0 : 1;
        ASSERT_EQ(WireJSON::isWellFormed(text), expected) << text;
    }
    // The edits made both kinds of text.
    EXPECT_GT(refused, 1000);
    EXPECT_LT(refused, 6000);
}

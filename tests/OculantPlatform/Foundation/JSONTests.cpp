/*
 * Exercises the JSON writer and readers: how writeJSON formats numbers, escapes text and orders
 * keys, how strict parseJSON, parseStoredJSON and the json:: typed accessors are, how dates
 * convert, and the nesting depth limit maximumJSONDepth, with nest builders from the test support
 * header. Most tests loop over an inline case table and stream the case into the failure message,
 * so a failing row names itself.
 */
#include "OculantPlatform/Foundation/JSONValue.h"
#include "support/DeepJSON.h"

#include <cmath>
#include <gtest/gtest.h>
#include <limits>

using namespace oculant;

TEST(JSONWriter, NumbersAndEscapes) {
    struct Case {
        JSON value;
        const char* expected;
    };
    // Whole-valued doubles print without a fraction, so 60.0 gives "60" and -0.0 gives "0"; 1e-7
    // takes exponent form with a two-digit exponent, and slashes are escaped by default.
    const Case cases[] = {
        {JSON(60.0), "60"},
        {JSON(-0.0), "0"},
        {JSON(1.5), "1.5"},
        {JSON(0.1), "0.1"},
        {JSON(1e-7), "1e-07"},
        {JSON(978307200.25), "978307200.25"},
        {JSON(42), "42"},
        {JSON("a/b"), "\"a\\/b\""},
        {JSON("quote\" back\\ nl\n tab\t \x01"), "\"quote\\\" back\\\\ nl\\n tab\\t \\u0001\""},
        {JSON("caf\xC3\xA9"), "\"caf\xC3\xA9\""},
        {JSON(nullptr), "null"},
        {JSON::array(), "[]"},
        {JSON::object(), "{}"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(writeJSON(c.value), c.expected) << c.expected;
}

TEST(JSONWriter, KeyOrderIsDeclarationOrderUnlessSorted) {
    JSON object = JSON::object();
    object["zeta"] = 1;
    object["Alpha"] = true;
    object["beta"] = JSON::array({1, "x"});
    // Without options, members come out in the order they were first assigned; sortKeys orders
    // them bytewise, which puts the capital "Alpha" before "beta".
    EXPECT_EQ(writeJSON(object), R"({"zeta":1,"Alpha":true,"beta":[1,"x"]})");
    EXPECT_EQ(writeJSON(object, {.sortKeys = true}), R"({"Alpha":true,"beta":[1,"x"],"zeta":1})");
}

TEST(JSONWriter, PrettyAndUnescapedSlashes) {
    JSON object = JSON::object();
    object["path"] = "/usr/bin";
    object["list"] = JSON::array({1, 2});
    object["empty"] = JSON::object();
    // Pretty output indents two spaces per level, puts " : " between key and value and keeps an
    // empty object as {} on one line; with escapeSlashes off, "/usr/bin" is written as it is.
    EXPECT_EQ(writeJSON(object, {.sortKeys = true, .escapeSlashes = false, .pretty = true}),
              "{\n  \"empty\" : {},\n  \"list\" : [\n    1,\n    2\n  ],\n  \"path\" : \"/usr/bin\"\n}");
}

TEST(JSONWriter, RefusesNonFiniteNumbers) {
    // JSON has no spelling for infinity or NaN, so writing either throws instead of producing text
    // no reader accepts.
    EXPECT_THROW(writeJSON(JSON(std::numeric_limits<double>::infinity())), JSONEncodingError);
    EXPECT_THROW(writeJSON(JSON(std::nan(""))), JSONEncodingError);
}

TEST(JSONWriter, DoublesRoundTrip) {
    // Each value, including the largest finite double and a tiny negative one, must read back
    // exactly equal, so the writer has to emit enough digits to pin down the exact double.
    for (double d : {0.1 + 0.2, 1.0 / 3.0, 812345678.123456789, -5e-300, 1.7976931348623157e308}) {
        const auto text = writeJSON(JSON(d));
        EXPECT_EQ(parseJSON(text).get<double>(), d) << text;
    }
}

TEST(JSONReaders, AreStrictAboutTypes) {
    // "i":2.0 counts as an integer because its value is whole, while 1.5 does not; "big" parses as
    // a double but is too far from 2001 to be taken as a date.
    const JSON object = parseJSON(R"({"b":true,"n":1,"f":1.5,"i":2.0,"s":"x","nul":null,"big":1e300})");
    EXPECT_TRUE(json::boolean(object["b"]));
    EXPECT_THROW(json::boolean(object["n"]), JSONDecodeError);
    EXPECT_EQ(json::integer(object["n"]), 1);
    EXPECT_EQ(json::integer(object["i"]), 2);
    EXPECT_THROW(json::integer(object["f"]), JSONDecodeError);
    EXPECT_THROW(json::string(object["n"]), JSONDecodeError);
    EXPECT_THROW(json::requireKey(object, "missing"), JSONDecodeError);
    EXPECT_EQ(json::optionalKey(object, "nul"), nullptr);
    EXPECT_THROW(json::date2001(object["big"]), JSONDecodeError);
    // Numbers beyond a double never become a value.
    EXPECT_THROW(parseJSON(R"({"big":1e400})"), JSONDecodeError);
}

TEST(JSONReaders, RejectMalformedText) {
    for (const char* text : {"", "{", "{\"a\":}", "[1,]", "tru"})
        EXPECT_THROW(parseJSON(text), JSONDecodeError) << text;
}

TEST(JSONReaders, DatesRefuseImplausibleValues) {
    EXPECT_THROW(json::date2001(JSON(1e300)), JSONDecodeError);
    EXPECT_THROW(json::date1970(JSON(-1e300)), JSONDecodeError);
    EXPECT_THROW(json::date2001(JSON("0")), JSONDecodeError);
    // Reading 978307260 seconds since 1970 gives 60 seconds since 2001, so the two epochs differ
    // by 978307200 seconds, and encoding Date{60} since 1970 applies the same offset in reverse.
    EXPECT_EQ(json::date1970(JSON(978307260.0)).secondsSince2001, 60.0);
    EXPECT_EQ(json::encodeDate(Date{60}, DateEncoding::since1970).get<double>(), 978307260.0);
}

TEST(JSONWriter, IllFormedUTF8BecomesReplacementCharacters) {
    const std::string replacement = "\xEF\xBF\xBD";
    struct Case {
        std::string text;
        std::string written;
    };
    const Case cases[] = {
        {"ok \xC3\xA9 \xF0\x9F\x98\x80", "ok \xC3\xA9 \xF0\x9F\x98\x80"}, // well-formed stays
        {"a\xFF" "b", "a" + replacement + "b"},                                     // stray byte
        {"\xC3", replacement},                                                  // cut-off sequence
        {"\xC0\xAF", replacement + replacement},                               // overlong "/"
        {"\xED\xA0\x80", replacement + replacement + replacement},            // surrogate
        {"\xF4\x90\x80\x80", replacement + replacement + replacement + replacement}, // beyond U+10FFFF
    };
    for (const auto& c : cases) {
        // Each maximal ill-formed part becomes one U+FFFD (the overlong "/" gives two), so what is
        // written is valid UTF-8 that parseJSON reads back without error.
        const auto text = writeJSON(JSON(c.text));
        EXPECT_EQ(text, "\"" + c.written + "\"");
        // Whatever was written reads back.
        EXPECT_NO_THROW(parseJSON(text)) << text;
    }
}

TEST(JSONReaders, RefuseNestingBeyondTheDepthLimit) {
    using namespace oculant::test;
    // Cases at the limit must parse and one level over must throw; an enclosing object counts as a
    // level, so "member at the limit" pairs {"a": with limit - 1 arrays.
    const std::size_t limit = maximumJSONDepth;
    // One JSON string holding 100000 [ and 100000 { characters, used where brackets inside text
    // must not count as nesting.
    const std::string deepString = "\"" + std::string(100'000, '[') + std::string(100'000, '{') + "\"";
    struct Case {
        const char* shape;
        std::string text;
        bool accepted;
    };
    const Case cases[] = {
        {"arrays at the limit", nestedArrays(limit), true},
        {"objects at the limit", nestedObjects(limit), true},
        {"mixed at the limit", nestedMixed(limit), true},
        {"member at the limit, then a key", "{\"a\":" + nestedArrays(limit - 1) + ",\"b\":1}", true},
        {"arrays one over", nestedArrays(limit + 1), false},
        {"objects one over", nestedObjects(limit + 1), false},
        {"mixed one over", nestedMixed(limit + 1), false},
        {"member one over, then a key", "{\"a\":" + nestedArrays(limit) + ",\"b\":1}", false},
        {"deep arrays", nestedArrays(100'000), false},
        {"deep objects", nestedObjects(100'000), false},
        {"deep mixed", nestedMixed(100'000), false},
        {"deep member, then a key", "{\"a\":" + nestedArrays(100'000) + ",\"b\":1}", false},
        {"deep member inside an array, then a key", "[{\"a\":" + nestedObjects(100'000) + ",\"b\":1},2]", false},
        // Depth is counted while the nest is open: many shallow siblings are fine.
        {"many shallow siblings", "[" + [] {
             std::string items;
             for (int i = 0; i < 100'000; ++i)
                 items += i == 0 ? "[[]]" : ",[[]]";
             return items;
         }() + "]", true},
        // Brackets inside strings, values or keys, are text.
        {"brackets in a string value", "[" + deepString + "]", true},
        {"brackets in a key", "{" + deepString + ":" + nestedArrays(limit - 1) + "}", true},
        // An escaped quote does not end the string; an escaped backslash before a quote does.
        {"escaped quote keeps the string open", "[\"\\\"" + std::string(100'000, '[') + "\"]", true},
        {"escaped backslash ends the string", "[\"\\\\\"," + nestedArrays(limit) + "]", false},
        {"escaped quote then deep arrays", "[\"\\\"\"," + nestedArrays(100'000) + "]", false},
        {"unicode escape of a quote", "[\"\\u0022" + std::string(100'000, '{') + "\"]", true},
    };
    for (const auto& c : cases) {
        if (c.accepted) {
            EXPECT_NO_THROW(parseJSON(c.text)) << c.shape;
        } else {
            EXPECT_THROW(parseJSON(c.text), JSONDecodeError) << c.shape;
        }
    }
}

TEST(JSONReaders, ValuesAtTheDepthLimitReadWhole) {
    JSON value = parseJSON(oculant::test::nestedMixed(maximumJSONDepth));
    std::size_t depth = 0;
    const JSON* current = &value;
    // Walks down the nest, taking element 0 of each array and member "a" of each object, counting
    // levels until it reaches a non-container, which must be the innermost null.
    while (current->is_array() || current->is_object()) {
        ++depth;
        current = current->is_array() ? &(*current)[0] : &(*current)["a"];
    }
    EXPECT_EQ(depth, maximumJSONDepth);
    EXPECT_TRUE(current->is_null());
    // Written and read back unchanged.
    EXPECT_EQ(parseJSON(writeJSON(value)), value);
}

TEST(JSONReaders, TooDeepTextGivesADecodeMessage) {
    try {
        // The whole message is compared, byte offset included, so changing the depth limit, the
        // nest builder or the wording changes this expectation.
        parseJSON("{\"a\":" + oculant::test::nestedArrays(60'000) + ",\"b\":1}");
        FAIL() << "no error";
    } catch (const JSONDecodeError& error) {
        EXPECT_EQ(std::string(error.what()), "The data is nested too deeply to read (at byte 517).");
    }
}

TEST(JSONReaders, ThirtyTwoBitIntegersSayWhichNumberIsOutOfRange) {
    // Both ends of the 32-bit range pass and whole-valued 12.0 is taken; one past either end
    // reports a range error, while 1.5 and the string "1" report a wrong type, each message naming
    // the field passed in.
    const struct {
        JSON value;
        std::optional<std::int32_t> expected; // nothing: refused
        const char* message;
    } cases[] = {
        {JSON(2147483647), 2147483647, ""},
        {JSON(-2147483648LL), INT32_MIN, ""},
        {JSON(12.0), 12, ""},
        {JSON(2147483648LL), std::nullopt, "Number out of range for appPID."},
        {JSON(-2147483649LL), std::nullopt, "Number out of range for appPID."},
        {JSON(1.5), std::nullopt, "Expected an integer for appPID."},
        {JSON("1"), std::nullopt, "Expected an integer for appPID."},
    };
    for (const auto& c : cases) {
        if (c.expected) {
            EXPECT_EQ(json::integer32(c.value, "appPID"), *c.expected) << c.value.dump();
            continue;
        }
        try {
            json::integer32(c.value, "appPID");
            ADD_FAILURE() << "accepted " << c.value.dump();
        } catch (const JSONDecodeError& error) {
            EXPECT_STREQ(error.what(), c.message) << c.value.dump();
        }
    }
}

// The general reader stops at a NUL byte; JSON has no place for one, so text holding one is not
// JSON, wherever the byte stands.
TEST(JSONReaders, RefuseANulByteAnywhere) {
    using namespace std::string_literals;
    // The s suffix keeps each embedded NUL inside the std::string, so the reader sees the bytes
    // after it; the failure message prints the size because the text itself holds a NUL.
    const std::string texts[] = {
        "{\"holds\":[],\"automationPaused\":true}\0"s,
        "{\"holds\":[],\"automationPaused\":true}\0{\"more\":1}"s,
        "{\"a\":\"x\0y\"}"s,
        "\0{}"s,
    };
    for (const auto& text : texts) {
        EXPECT_THROW(parseJSON(text), JSONDecodeError) << text.size();
        EXPECT_THROW(parseStoredJSON(text), JSONDecodeError) << text.size();
    }
}

// What is read back or taken in refuses a member named twice, at any depth and however its name
// is escaped; the general reader keeps the last, which would drop what the first held.
TEST(JSONReaders, StoredTextRefusesAMemberNamedTwice) {
    struct Case {
        const char* text;
        const char* refusal; // none: read as it is
    };
    const Case cases[] = {
        {R"({"holds":[{"id":1}],"automationPaused":false,"holds":[]})", R"(Duplicate key "holds".)"},
        {R"({"a":{"b":1,"\u0062":2}})", R"(Duplicate key "b".)"},
        {R"([{"x":1},{"x":2}])", nullptr},
        {R"({"a":{"x":1},"b":{"x":2}})", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_NO_THROW(parseJSON(c.text));
        if (!c.refusal) {
            EXPECT_EQ(parseStoredJSON(c.text), parseJSON(c.text));
            continue;
        }
        try {
            parseStoredJSON(c.text);
            ADD_FAILURE() << "read";
        } catch (const JSONDecodeError& error) {
            EXPECT_STREQ(error.what(), c.refusal);
        }
    }
}

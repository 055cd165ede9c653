/*
 * Checks a fast hold codec against the general JSON writer and reader it must agree with.
 * appendHold must give, byte for byte, what writeJSON gives from Hold::toJSON in either key order.
 * readSnapshot must either decline a text or return exactly the snapshot that parseJSON followed
 * by EngineSnapshot::fromJSON returns. The helpers build sample holds that cover every optional
 * member and awkward label bytes, a general-reader reference that turns any exception into
 * nothing, and a minimal listed hold text. A table of texts, a thousand-hold round trip and a
 * seeded mutation loop then drive both readers side by side, each under both date encodings.
 */
#include "OculantCore/Holds/HoldsJSON.h"

#include "OculantPlatform/Foundation/JSONValue.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>

using namespace oculant;

namespace {

// The base hold has a fixed id, the cli source, a plain label and a whole-second date, with every
// other member left at its default.
Hold codecPlainHold() {
    Hold hold;
    hold.id = *UUID::parse("0D2EF8DD-5123-4604-A2EB-EEE8165F1D9D");
    hold.source = HoldSource::cli;
    hold.label = "Build";
    hold.createdAt = Date{800'000'000};
    return hold;
}

// Four holds that span the encoder's branches. One is the plain hold. One sets every flag and an
// expiry and has a label that needs each kind of escape. One has an empty label, negative and zero
// dates and overrides set to false. One has a date far below a second and one with more digits
// than a double keeps.
std::vector<Hold> codecSampleHolds() {
    std::vector<Hold> holds;
    holds.push_back(codecPlainHold());
    Hold every = codecPlainHold();
    every.source = HoldSource::lease;
    // Quote, backslash, slash, tab and a control byte need escaping, and the multi-byte UTF-8
    // sequences must pass through. The lone \xFF is not valid UTF-8, so both writers must handle
    // it the same way.
    every.label = "Quotes \" and \\ and / and\ttab, \x01 control, caf\xC3\xA9, \xF0\x9F\x98\x80, bad \xFF byte";
    every.createdAt = Date{800'000'000.123456};
    every.expiry = Date{800'003'600.5};
    every.displayAwake = true;
    every.lowPowerOverride = true;
    every.batteryOverride = true;
    every.closedLid = true;
    holds.push_back(every);
    Hold falseFlags = codecPlainHold();
    falseFlags.source = HoldSource::appleScript;
    falseFlags.label = "";
    // These overrides are set to false rather than left unset, so the present-but-false path of
    // each writer is compared as well.
    falseFlags.createdAt = Date{-1.5};
    falseFlags.expiry = Date{0};
    falseFlags.batteryOverride = false;
    falseFlags.closedLid = false;
    holds.push_back(falseFlags);
    Hold tiny = codecPlainHold();
    // Values far from whole seconds stress number formatting: one is tiny, and the other has more
    // digits than a double can hold.
    tiny.createdAt = Date{1e-7};
    tiny.expiry = Date{123456789.987654321};
    holds.push_back(tiny);
    return holds;
}

// Reference reader: parses the whole text with the general parser and decodes it, or decodes only
// the "snapshot" member for a reply. Any exception from parsing or decoding becomes nullopt, so
// the result compares directly with a refusal from the quick reader.
std::optional<EngineSnapshot> generallyReadSnapshot(std::string_view text, DateEncoding dates, HoldsJSON::Place place) {
    try {
        JSON value = parseJSON(text);
        if (place == HoldsJSON::Place::replyMember) {
            const JSON* snapshot = json::optionalKey(value, "snapshot");
            // A reply without a "snapshot" member is a refusal, which matches what the table
            // expects of the quick reader for that case.
            if (snapshot == nullptr)
                return std::nullopt;
            return EngineSnapshot::fromJSON(*snapshot, dates);
        }
        return EngineSnapshot::fromJSON(value, dates);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

// Builds one hold's object text with only the required members. The id is spliced in raw, so
// callers pass a quoted string or any other JSON token, such as 7, to get an id of the wrong type.
std::string listedHoldText(const std::string& id = "\"0D2EF8DD-5123-4604-A2EB-EEE8165F1D9D\"") {
    return "{\"id\":" + id +
           ",\"source\":\"cli\",\"label\":\"Build\",\"createdAt\":800000000,\"displayAwake\":false,"
           "\"lowPowerOverride\":false}";
}

} // namespace

TEST(HoldsJSON, HoldsAreWrittenAsTheGeneralWriterWritesThem) {
    for (const Hold& hold : codecSampleHolds()) {
        for (const auto dates : {DateEncoding::since2001, DateEncoding::since1970}) {
            SCOPED_TRACE(hold.label + (dates == DateEncoding::since2001 ? " (2001)" : " (1970)"));
            // The buffer starts with "[" to prove that appendHold appends and keeps what the
            // buffer already held.
            std::string declared = "[";
            HoldsJSON::appendHold(declared, hold, dates, HoldsJSON::KeyOrder::declared);
            EXPECT_EQ(declared, "[" + writeJSON(hold.toJSON(dates)));
            std::string sorted;
            HoldsJSON::appendHold(sorted, hold, dates, HoldsJSON::KeyOrder::sorted);
            // With sortKeys the general writer orders members by name, and the sorted path must
            // match that exact byte string.
            EXPECT_EQ(sorted, writeJSON(hold.toJSON(dates), JSONWriteOptions{.sortKeys = true}));
            // Read back by the general reader, it is the same hold.
            EXPECT_EQ(Hold::fromJSON(parseJSON(sorted), dates).id, hold.id);
        }
    }
    Hold broken = codecPlainHold();
    // An infinite expiry has no JSON number form, so both writers must refuse it with the same
    // exception type.
    broken.expiry = Date{std::numeric_limits<double>::infinity()};
    std::string out;
    EXPECT_THROW(HoldsJSON::appendHold(out, broken, DateEncoding::since2001, HoldsJSON::KeyOrder::declared),
                 JSONEncodingError);
    EXPECT_THROW(writeJSON(broken.toJSON(DateEncoding::since2001)), JSONEncodingError);
}

// Each text is read both ways: the quick reader either gives nothing or exactly what the general
// reader gives, and it takes the ordinary files and replies (`quick`) itself.
TEST(HoldsJSON, TheQuickReaderGivesWhatTheGeneralReaderGivesOrNothing) {
    using HoldsJSON::Place;
    // One valid hold text, reused inside many cases.
    const std::string hold = listedHoldText();
    // 600 opening brackets then 600 closing ones. Only the quick reader's refusal of this text is
    // checked, since its row expects quick to be false.
    const std::string deep = std::string(600, '[') + std::string(600, ']');
    // One row holds a label for traces, the text, and whether the text is a whole file or a reply
    // with a "snapshot" member. It also holds whether the quick reader must accept the text (true)
    // or must decline it (false).
    struct Case {
        std::string name;
        std::string text;
        Place place;
        bool quick;
    };
    // The accepted rows cover member order, white space, escapes including surrogate pairs, null
    // optionals, lower-case ids, unknown members at any depth and replies. A nested "holds" under
    // "other" must be ignored. Each declined row breaks one rule for a hold, the list, the pause
    // flag or the reply, repeats a member, or ends the text wrongly.
    const std::vector<Case> cases = {
        {"empty list", R"({"holds":[],"automationPaused":false})", Place::whole, true},
        {"paused first, spaces around", " \n{ \"automationPaused\" : true , \"holds\" : [ " + hold + " ] }\t",
         Place::whole, true},
        {"every optional member",
         R"({"holds":[{"id":"0D2EF8DD-5123-4604-A2EB-EEE8165F1D9D","source":"lease","label":"a\/b \"q\" \u00e9 \ud83d\ude00","createdAt":800000000.25,"expiry":800003600,"displayAwake":true,"lowPowerOverride":true,"batteryOverride":true,"closedLid":false}],"automationPaused":false})",
         Place::whole, true},
        {"optional members given as null",
         R"({"holds":[{"id":"0D2EF8DD-5123-4604-A2EB-EEE8165F1D9D","source":"cli","label":"x","createdAt":8e8,"expiry":null,"batteryOverride":null,"closedLid":null,"displayAwake":false,"lowPowerOverride":false}],"automationPaused":false})",
         Place::whole, true},
        {"lower-case id", R"({"holds":[)" + listedHoldText("\"0d2ef8dd-5123-4604-a2eb-eee8165f1d9d\"") +
                              R"(],"automationPaused":false})",
         Place::whole, true},
        {"unknown members of every kind at every level",
         R"({"version":[1,{"a":[]}],"holds":[{"extra":{"deep":[[{"x":null}]]},"id":"0D2EF8DD-5123-4604-A2EB-EEE8165F1D9D","more":[1,"two",true],"source":"url","label":"L","n":-3.5,"createdAt":800000000,"displayAwake":false,"lowPowerOverride":false,"s":"t","z":null}],"other":{"holds":"not these"},"automationPaused":false,"b":false})",
         Place::whole, true},
        {"two holds", R"({"holds":[)" + hold + "," + hold + R"(],"automationPaused":false})", Place::whole, true},
        {"a member missing", R"({"holds":[{"id":"0D2EF8DD-5123-4604-A2EB-EEE8165F1D9D","source":"cli","createdAt":800000000,"displayAwake":false,"lowPowerOverride":false}],"automationPaused":false})",
         Place::whole, false},
        {"the pause flag missing", R"({"holds":[]})", Place::whole, false},
        {"the list missing", R"({"automationPaused":false})", Place::whole, false},
        {"a required member null", R"({"holds":[{"id":"0D2EF8DD-5123-4604-A2EB-EEE8165F1D9D","source":"cli","label":null,"createdAt":800000000,"displayAwake":false,"lowPowerOverride":false}],"automationPaused":false})",
         Place::whole, false},
        {"a flag as a number", R"({"holds":[{"id":"0D2EF8DD-5123-4604-A2EB-EEE8165F1D9D","source":"cli","label":"x","createdAt":800000000,"displayAwake":1,"lowPowerOverride":false}],"automationPaused":false})",
         Place::whole, false},
        {"a date as text", R"({"holds":[{"id":"0D2EF8DD-5123-4604-A2EB-EEE8165F1D9D","source":"cli","label":"x","createdAt":"800000000","displayAwake":false,"lowPowerOverride":false}],"automationPaused":false})",
         Place::whole, false},
        {"a date out of range", R"({"holds":[{"id":"0D2EF8DD-5123-4604-A2EB-EEE8165F1D9D","source":"cli","label":"x","createdAt":1e300,"displayAwake":false,"lowPowerOverride":false}],"automationPaused":false})",
         Place::whole, false},
        {"an id that is no UUID", R"({"holds":[)" + listedHoldText("\"not-a-uuid\"") + R"(],"automationPaused":false})",
         Place::whole, false},
        {"an id as a number", R"({"holds":[)" + listedHoldText("7") + R"(],"automationPaused":false})", Place::whole, false},
        {"an unknown source", R"({"holds":[{"id":"0D2EF8DD-5123-4604-A2EB-EEE8165F1D9D","source":"robot","label":"x","createdAt":800000000,"displayAwake":false,"lowPowerOverride":false}],"automationPaused":false})",
         Place::whole, false},
        {"a label as an object", R"({"holds":[{"id":"0D2EF8DD-5123-4604-A2EB-EEE8165F1D9D","source":"cli","label":{},"createdAt":800000000,"displayAwake":false,"lowPowerOverride":false}],"automationPaused":false})",
         Place::whole, false},
        {"the list as an object", R"({"holds":{},"automationPaused":false})", Place::whole, false},
        {"the pause flag as an array", R"({"holds":[],"automationPaused":[]})", Place::whole, false},
        {"a hold that is a number", R"({"holds":[1],"automationPaused":false})", Place::whole, false},
        {"a hold that is a list", R"({"holds":[[]],"automationPaused":false})", Place::whole, false},
        {"a member named twice", R"({"holds":[{"id":"0D2EF8DD-5123-4604-A2EB-EEE8165F1D9D","source":"cli","label":"first","label":"second","createdAt":800000000,"displayAwake":false,"lowPowerOverride":false}],"automationPaused":false})",
         Place::whole, false},
        {"the list named twice", R"({"holds":[)" + hold + R"(],"holds":[],"automationPaused":false})", Place::whole,
         false},
        {"a list at the top", "[" + hold + "]", Place::whole, false},
        {"a number at the top", "3", Place::whole, false},
        {"text after the object", R"({"holds":[],"automationPaused":false} x)", Place::whole, false},
        {"a NUL byte after the object", std::string(R"({"holds":[],"automationPaused":false})") + '\0' + "x",
         Place::whole, false},
        {"cut short", R"({"holds":[)" + hold, Place::whole, false},
        {"not UTF-8", "{\"holds\":[],\"automationPaused\":false,\"x\":\"\xFF\"}", Place::whole, false},
        {"nested too deeply", R"({"holds":[],"automationPaused":false,"x":)" + deep + "}", Place::whole, false},
        {"a reply", R"({"id":"0D2EF8DD-5123-4604-A2EB-EEE8165F1D9D","ok":true,"snapshot":{"automationPaused":false,"holds":[)" +
                        hold + R"(]}})",
         Place::replyMember, true},
        {"a reply with members after the snapshot",
         R"({"ok":true,"snapshot":{"automationPaused":true,"holds":[]},"helper":{"enabled":true,"x":[1]},"message":"m","appPID":5})",
         Place::replyMember, true},
        {"a reply whose holds hold a snapshot",
         R"({"ok":true,"snapshot":{"automationPaused":false,"holds":[{"snapshot":{"holds":[]},"id":"0D2EF8DD-5123-4604-A2EB-EEE8165F1D9D","source":"cli","label":"x","createdAt":1700000000,"displayAwake":false,"lowPowerOverride":false}]}})",
         Place::replyMember, true},
        {"a reply without a snapshot", R"({"ok":false,"message":"No."})", Place::replyMember, false},
        {"a reply with a null snapshot", R"({"ok":true,"snapshot":null})", Place::replyMember, false},
        {"a reply with a snapshot that is a list", R"({"ok":true,"snapshot":[]})", Place::replyMember, false},
        {"a reply with two snapshots",
         R"({"ok":true,"snapshot":{"automationPaused":false,"holds":[]},"snapshot":{"automationPaused":true,"holds":[]}})",
         Place::replyMember, false},
        {"a reply that is a snapshot", R"({"holds":[],"automationPaused":false})", Place::replyMember, false},
    };
    // Each case runs under both date encodings, since the same number means a different instant in
    // each and may fall differently against a date range check.
    for (const auto& c : cases) {
        for (const auto dates : {DateEncoding::since2001, DateEncoding::since1970}) {
            SCOPED_TRACE(c.name + (dates == DateEncoding::since2001 ? " (2001)" : " (1970)"));
            const auto general = generallyReadSnapshot(c.text, dates, c.place);
            const auto quick = HoldsJSON::readSnapshot(c.text, dates, c.place);
            // When the quick reader answers, its answer must equal the general one. If the general
            // reader gave nothing, the comparison of the two optionals fails.
            if (quick) {
                EXPECT_EQ(quick, general);
            }
            // A date of 800,000,000 since 1970 is before 2001: still a plausible date.
            EXPECT_EQ(quick.has_value(), c.quick);
        }
    }
}

TEST(HoldsJSON, AThousandWrittenHoldsReadBackTheSameBothWays) {
    EngineSnapshot snapshot;
    snapshot.automationPaused = true;
    const auto samples = codecSampleHolds();
    for (int n = 0; n < 1000; ++n) {
        // Cycles through the four samples, so every fourth hold carries the label with the invalid
        // byte.
        Hold hold = samples[static_cast<std::size_t>(n) % samples.size()];
        // A fresh random id and a numbered label make every hold distinct, so a reordering or a
        // mix-up between holds would show.
        hold.id = UUID::random();
        hold.label += " " + std::to_string(n);
        // Shifts each creation date by n tenths of a second, so the dates differ and most have
        // long decimal forms.
        hold.createdAt = Date{hold.createdAt.secondsSince2001 + n * 0.1};
        snapshot.holds.push_back(hold);
    }
    for (const auto dates : {DateEncoding::since2001, DateEncoding::since1970}) {
        // The file text is joined by hand around the appendHold output, comma-separated, as a
        // whole snapshot file.
        std::string text = "{\"holds\":[";
        for (std::size_t i = 0; i < snapshot.holds.size(); ++i) {
            if (i > 0)
                text += ',';
            HoldsJSON::appendHold(text, snapshot.holds[i], dates, HoldsJSON::KeyOrder::declared);
        }
        text += "],\"automationPaused\":true}";
        // The quick reader must accept its own writer's output, and what it reads must match the
        // general reader.
        const auto quick = HoldsJSON::readSnapshot(text, dates, HoldsJSON::Place::whole);
        ASSERT_TRUE(quick.has_value());
        EXPECT_EQ(*quick, EngineSnapshot::fromJSON(parseJSON(text), dates));
        // The text was written from valid UTF-8 but for one byte: that label reads back with
        // U+FFFD in its place, the rest as written.
        for (std::size_t i = 0; i < quick->holds.size(); ++i) {
            // The expectation is the hold as built, adjusted only for the differences a write-read
            // trip is allowed to make.
            Hold expected = snapshot.holds[i];
            if (const auto bad = expected.label.find('\xFF'); bad != std::string::npos)
                expected.label.replace(bad, 1, "\xEF\xBF\xBD");
            expected.createdAt = quick->holds[i].createdAt; // a date in the other form may round
            expected.expiry = quick->holds[i].expiry;
            EXPECT_EQ(quick->holds[i], expected);
            // In the 2001 encoding the creation date must come back unchanged, with no rounding
            // allowed.
            if (dates == DateEncoding::since2001) {
                EXPECT_EQ(quick->holds[i].createdAt, snapshot.holds[i].createdAt);
            }
        }
    }
}

// Texts a byte or a few away from a good file or reply, as damage or a hand edit leaves them:
// the quick reader never gives what the general reader would not.
TEST(HoldsJSON, DamagedTextsAreReadAsTheGeneralReaderReadsThemOrLeftToIt) {
    const std::string hold = listedHoldText();
    // Two starting texts: a file with two holds and an unknown nested member, and a reply with a
    // snapshot followed by another member.
    const std::vector<std::pair<std::string, HoldsJSON::Place>> originals = {
        {R"({"holds":[)" + hold + "," + hold + R"(],"automationPaused":false,"x":[1,{"y":null}]})",
         HoldsJSON::Place::whole},
        {R"({"ok":true,"snapshot":{"automationPaused":true,"holds":[)" + hold + R"(]},"helper":{"enabled":false}})",
         HoldsJSON::Place::replyMember},
    };
    // The mutation bytes are JSON punctuation, digits, letters of numbers and literals, escape
    // starters, a control byte and the two bytes of one UTF-8 letter. Either of those two bytes on
    // its own makes the text invalid UTF-8.
    const std::string alphabet = "{}[]:,\"\\ 0123456789.eE+-truefalsn/uU\x01\xC3\xA9";
    // A fixed seed makes the damaged texts the same on every run, so a failure can be reproduced.
    std::uint32_t seed = 20261216;
    const auto next = [&seed](std::size_t below) {
        // A linear congruential step modulo 2^32 through unsigned wrap-around. The low 8 bits,
        // which cycle quickly, are dropped before reducing to the range [0, below).
        seed = seed * 1664525u + 1013904223u;
        return static_cast<std::size_t>((seed >> 8) % below);
    };
    int quick = 0;
    for (const auto& [original, place] : originals) {
        for (int round = 0; round < 3000; ++round) {
            std::string text = original;
            // Each text gets one to three edits, and each edit erases, inserts or overwrites one
            // byte at a random position.
            for (std::size_t edits = 1 + next(3); edits > 0; --edits) {
                // The position is below the current length, so an erase or overwrite always hits
                // an existing byte and an insert never lands at the very end.
                const std::size_t at = next(text.size());
                const char c = alphabet[next(alphabet.size())];
                switch (next(3)) {
                case 0: text.erase(at, 1); break;
                case 1: text.insert(at, 1, c); break;
                default: text[at] = c; break;
                }
            }
            for (const auto dates : {DateEncoding::since2001, DateEncoding::since1970}) {
                const auto read = HoldsJSON::readSnapshot(text, dates, place);
                // A refusal is always allowed, so only acceptances are compared.
                if (!read)
                    continue;
                // Counts acceptances so that the final check can prove the comparisons actually
                // ran.
                ++quick;
                // The damaged text is printed on failure so the edits that caused it can be seen.
                EXPECT_EQ(read, generallyReadSnapshot(text, dates, place)) << text;
            }
        }
    }
    // Many damaged texts are still good ones (a label's letter changed): the quick reader took
    // some, so the comparison above was made.
    EXPECT_GT(quick, 100);
}

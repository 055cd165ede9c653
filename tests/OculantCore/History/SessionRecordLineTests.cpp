/*
 * Tests readSessionRecordLine, a lean reader for one stored line, against the general path of
 * parseJSON followed by SessionRecord::fromJSON. The lean reader may decline a line the general
 * one accepts. It must never accept a line the general one refuses, and what it accepts must
 * decode to the same record, down to the bits of every date. When it marks a line canonical,
 * encodeSessionRecordLine must write that record back as the identical line. That line is the
 * compact JSON with sorted keys.
 */
#include "OculantCore/History/SessionRecordLine.h"
#include "OculantPlatform/Foundation/JSONValue.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

using namespace oculant;

namespace {

// What the general reader makes of a line; nothing when it refuses it.
std::optional<SessionRecord> generalRead(const std::string& line) {
    // Only JSONDecodeError counts as a refusal; any other exception still escapes to the test.
    try {
        return SessionRecord::fromJSON(parseJSON(line));
    } catch (const JSONDecodeError&) {
        return std::nullopt;
    }
}

// Comparing raw bit patterns separates 0 from -0 and catches any difference from rounding, which
// == on doubles would miss.
std::uint64_t bits(Date date) { return std::bit_cast<std::uint64_t>(date.secondsSince2001); }
std::optional<std::uint64_t> bits(std::optional<Date> date) {
    return date ? std::optional<std::uint64_t>(bits(*date)) : std::nullopt;
}

// The same record down to the bits of its dates (0 and -0 compare equal).
void expectSameRecord(const SessionRecord& lean, const SessionRecord& general, const std::string& line) {
    EXPECT_EQ(lean, general) << line;
    EXPECT_EQ(bits(lean.startedAt), bits(general.startedAt)) << line;
    EXPECT_EQ(bits(lean.lastObservedAt), bits(general.lastObservedAt)) << line;
    EXPECT_EQ(bits(lean.endedAt), bits(general.endedAt)) << line;
}

// The lean reader either decodes a line exactly as the general reader does, or gives nothing;
// it never accepts a line the general reader refuses. Returns whether the lean reader took it.
bool expectAgreement(const std::string& line) {
    const auto lean = readSessionRecordLine(line);
    const auto general = generalRead(line);
    // The lean reader must refuse whatever the general one refuses.
    if (!general) {
        EXPECT_FALSE(lean.has_value()) << "the lean reader accepts what the general one refuses: " << line;
        return false;
    }
    // Declining a line the general reader takes is allowed; it just does not count as taken.
    if (!lean)
        return false;
    expectSameRecord(lean->record, *general, line);
    // Canonical is a promise that writing the record back gives this exact line.
    if (lean->canonical) {
        EXPECT_EQ(encodeSessionRecordLine(lean->record), line) << "called canonical but written otherwise";
    }
    return true;
}

const std::string idText = "0F8FAD5B-D9CB-469F-A165-70867728950E";
const std::string holdText = "7C9E6679-7425-40DE-944B-E07FC1F90AE7";

// The keys are in sorted order, as the writer emits them. The label is passed as raw JSON text
// with its quotes, and the dates as raw number text. lastObservedAt repeats the end date.
std::string completedLine(const std::string& label, const std::string& started = "700000000.25",
                          const std::string& ended = "700003600.5") {
    return R"({"endReason":"stopped","endedAt":)" + ended + R"(,"holdID":")" + holdText + R"(","id":")" + idText +
           R"(","label":)" + label + R"(,"lastObservedAt":)" + ended + R"(,"source":"cli","startedAt":)" + started +
           "}";
}

} // namespace

TEST(SessionRecordLine, ReadsLinesAsTheGeneralReaderDoes) {
    struct Case {
        const char* name;
        std::string line;
        bool lean;      // the lean reader takes it
        bool canonical; // and the writer would write it so
    };
    const Case cases[] = {
        {"as written", completedLine(R"("Build")"), true, true},
        {"escapes", completedLine(R"("a\"b\\c\/d\ne\tf\rg\bh\fi")"), true, true},
        {"non-ASCII label", completedLine("\"\xE6\xBC\xA2\xE5\xAD\x97 \xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9\""),
         true, true},
        {"empty label", completedLine(R"("")"), true, true},
        {"integral dates", completedLine(R"("x")", "700000000", "700003600"), true, true},
        {"negative date", completedLine(R"("x")", "-12.5", "3"), true, true},
        {"fraction with trailing zero", completedLine(R"("x")", "12.50"), true, false},
        {"exponent", completedLine(R"("x")", "1.2e3"), true, false},
        {"upper-case exponent with sign", completedLine(R"("x")", "12E+2"), true, false},
        {"negative zero integer", completedLine(R"("x")", "-0"), true, false},
        {"negative zero fraction", completedLine(R"("x")", "-0.0"), true, false},
        {"plain slash", completedLine(R"("a/b")"), true, false},
        {"running record without end keys",
         R"({"holdID":")" + holdText + R"(","id":")" + idText +
             R"(","label":"Run","lastObservedAt":5,"source":"trigger","startedAt":1})",
         true, true},
        {"keys in declaration order",
         R"({"id":")" + idText + R"(","holdID":")" + holdText +
             R"(","source":"url","label":"L","startedAt":1,"lastObservedAt":2,"endedAt":2,"endReason":"quit"})",
         true, false},
        {"lower-case ids",
         R"({"endReason":"quit","endedAt":2,"holdID":"7c9e6679-7425-40de-944b-e07fc1f90ae7","id":")" + idText +
             R"(","label":"L","lastObservedAt":2,"source":"url","startedAt":1})",
         true, false},
        {"small exponent", completedLine(R"("x")", "-5e-3"), true, false},
        {"\\u escape", completedLine(R"("caf\u00e9")"), false, false},
        {"extra key", R"({"extra":[1,{"a":null}],)" + completedLine(R"("x")").substr(1), false, false},
        {"null end keys",
         R"({"endReason":null,"endedAt":null,"holdID":")" + holdText + R"(","id":")" + idText +
             R"(","label":"N","lastObservedAt":5,"source":"cli","startedAt":1})",
         false, false},
        {"whitespace", " " + completedLine(R"("x")"), false, false},
        {"space after colon", R"({"endReason": "stopped")" + completedLine(R"("x")").substr(22), false, false},
        {"trailing carriage return", completedLine(R"("x")") + "\r", false, false},
        {"duplicate key", R"({"label":"first",)" + completedLine(R"("x")").substr(1), false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Every case must be valid for the general reader, so the lean and canonical flags alone
        // decide the outcome.
        ASSERT_TRUE(generalRead(c.line).has_value()) << "a valid line: " << c.line;
        EXPECT_EQ(expectAgreement(c.line), c.lean);
        const auto lean = readSessionRecordLine(c.line);
        EXPECT_EQ(lean && lean->canonical, c.canonical);
    }
}

TEST(SessionRecordLine, RefusesWhatTheGeneralReaderRefuses) {
    const std::string good = completedLine(R"("Build")");
    // These include broken structure, bad UTF-8, a control byte and bad escapes. They also include
    // a label that is not a string, malformed numbers, numbers the general reader refuses as dates
    // (1e400, 4e11, a 19-digit integer), wrong value types, unknown enum values, a bad UUID and a
    // missing label.
    const std::string cases[] = {
        "",
        "{}",
        "[]",
        "{",
        good.substr(0, good.size() - 1),
        good + "x",
        good + "}",
        completedLine("\"bad \xC3\x28 UTF-8\""),
        completedLine("\"overlong \xC0\xAF\""),
        completedLine("\"surrogate \xED\xA0\x80\""),
        completedLine("\"control \x01 byte\""),
        completedLine(R"("unfinished escape\)"),
        completedLine(R"("bad escape \x")"),
        completedLine("7"),
        completedLine(R"("x")", "01"),
        completedLine(R"("x")", "1."),
        completedLine(R"("x")", ".5"),
        completedLine(R"("x")", "+1"),
        completedLine(R"("x")", "1e"),
        completedLine(R"("x")", "-"),
        completedLine(R"("x")", "NaN"),
        completedLine(R"("x")", "1e400"),
        completedLine(R"("x")", "4e11"),
        completedLine(R"("x")", "1234567890123456789"),
        completedLine(R"("x")", R"("5")"),
        completedLine(R"("x")", "true"),
        R"({"endReason":"napping",)" + good.substr(good.find("\"endedAt\"")),
        R"({"endReason":"stopped","endedAt":3,"holdID":"not-a-uuid","id":")" + idText +
            R"(","label":"x","lastObservedAt":3,"source":"cli","startedAt":1})",
        R"({"endReason":"stopped","endedAt":3,"holdID":")" + holdText + R"(","id":")" + idText +
            R"(","label":"x","lastObservedAt":3,"source":"robot","startedAt":1})",
        R"({"endReason":"stopped","endedAt":3,"holdID":")" + holdText + R"(","id":")" + idText +
            R"(","lastObservedAt":3,"source":"cli","startedAt":1})",
    };
    for (const auto& line : cases) {
        EXPECT_FALSE(generalRead(line).has_value()) << "an invalid line: " << line;
        EXPECT_FALSE(readSessionRecordLine(line).has_value()) << line;
    }
}

// Every one-byte change of a line (a byte removed, or replaced by one that matters to JSON)
// still leaves the two readers in agreement.
TEST(SessionRecordLine, AgreesWithTheGeneralReaderOnDamagedLines) {
    // One completed line with escapes, non-ASCII text and an exponent date, and one running line
    // without end keys.
    const std::string lines[] = {
        completedLine(R"("a\"b\/c \xE6\xBC\xA2")", "-12.5", "1e3"),
        R"({"holdID":")" + holdText + R"(","id":")" + idText +
            R"(","label":"Run","lastObservedAt":5,"source":"trigger","startedAt":1})",
    };
    const char replacements[] = {'"', '\\', '/', ',', ':', '{', '}', '0', '9', 'e', '-', '.', ' ', 'u', 'A', '\x80'};
    int taken = 0;
    for (const auto& original : lines) {
        // Each position gets one deletion and 16 replacements, so a line of length L yields 17 * L
        // checks.
        for (size_t i = 0; i < original.size(); ++i) {
            std::string removed = original;
            removed.erase(i, 1);
            taken += expectAgreement(removed);
            for (const char c : replacements) {
                std::string changed = original;
                changed[i] = c;
                taken += expectAgreement(changed);
            }
        }
    }
    EXPECT_GT(taken, 0); // some changes keep the line readable, and then both readers agree
}

TEST(SessionRecordLine, EncodingIsTheSortedCompactLine) {
    SessionRecord record;
    record.id = *UUID::parse(idText);
    record.holdID = *UUID::parse(holdText);
    record.source = HoldSource::cli;
    record.label = "Build";
    record.startedAt = Date{700000000.25};
    record.lastObservedAt = Date{700003600.5};
    record.endedAt = Date{700003600.5};
    record.endReason = HoldEndReason::stopped;
    EXPECT_EQ(encodeSessionRecordLine(record), completedLine(R"("Build")"));
    // The lean writer must match the general writer with sorted keys, byte for byte.
    EXPECT_EQ(encodeSessionRecordLine(record), writeJSON(record.toJSON(), {.sortKeys = true}));
}

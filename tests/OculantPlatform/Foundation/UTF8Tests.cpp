#include "OculantPlatform/Foundation/UTF8.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <string_view>

using namespace oculant;

namespace {

struct UTF8Case {
    const char* what;
    std::string_view bytes;
    bool valid;
    std::string_view replaced; // with each maximal ill-formed part as U+FFFD
};

#define R "\xEF\xBF\xBD"

const UTF8Case cases[] = {
    {"empty", "", true, ""},
    {"ASCII", "plain text", true, "plain text"},
    {"two bytes", "caf\xC3\xA9", true, "caf\xC3\xA9"},
    {"three bytes", "\xE2\x82\xAC", true, "\xE2\x82\xAC"},
    {"four bytes", "\xF0\x9F\x98\x80", true, "\xF0\x9F\x98\x80"},
    {"highest code point U+10FFFF", "\xF4\x8F\xBF\xBF", true, "\xF4\x8F\xBF\xBF"},
    {"last before the surrogates", "\xED\x9F\xBF", true, "\xED\x9F\xBF"},
    {"first after the surrogates", "\xEE\x80\x80", true, "\xEE\x80\x80"},
    {"overlong two-byte slash", "\xC0\xAF", false, R R},
    {"overlong two-byte NUL", "\xC1\x80", false, R R},
    {"overlong three-byte", "\xE0\x80\xAF", false, R R R},
    {"overlong four-byte", "\xF0\x80\x80\xAF", false, R R R R},
    {"high surrogate", "\xED\xA0\x80", false, R R R},
    {"low surrogate", "\xED\xBF\xBF", false, R R R},
    {"above U+10FFFF", "\xF4\x90\x80\x80", false, R R R R},
    {"lead byte F5", "\xF5\x80\x80\x80", false, R R R R},
    {"lead byte FF", "a\xFF" "b", false, "a" R "b"},
    {"lone continuation", "a\x80" "b", false, "a" R "b"},
    {"truncated two-byte at the end", "ab\xC3", false, "ab" R},
    {"truncated three-byte at the end", "ab\xE2\x82", false, "ab" R},
    {"truncated four-byte at the end", "\xF0\x9F\x98", false, R},
    {"truncated inside the text", "\xE2\x82" "A", false, R "A"},
    {"two truncated in a row", "\xE2\x82\xE2\x82" "A", false, R R "A"},
    {"NUL is a character", std::string_view("a\0b", 3), true, std::string_view("a\0b", 3)},
};

#undef R

} // namespace

TEST(UTF8, ValidatesAndReplacesEachMaximalIllFormedPart) {
    for (const auto& c : cases) {
        EXPECT_EQ(UTF8::isValid(c.bytes), c.valid) << c.what;
        EXPECT_EQ(UTF8::replacingInvalid(c.bytes), c.replaced) << c.what;
    }
}

TEST(UTF8, StepsThroughCharactersWithTheirCodePoints) {
    const struct {
        std::string_view bytes;
        UTF8::Sequence expected;
    } steps[] = {
        {"A", {U'A', 1, true}},
        {"\xC3\xA9x", {0xE9, 2, true}},
        {"\xE2\x82\xAC", {0x20AC, 3, true}},
        {"\xF4\x8F\xBF\xBF", {0x10FFFF, 4, true}},
        {"\xE2\x82", {0, 2, false}},   // cut short: both bytes make one part
        {"\xE2\x41", {0, 1, false}},   // the lead byte alone
        {"\xED\xA0\x80", {0, 1, false}}, // a surrogate's second byte is out of range
        {"\x80", {0, 1, false}},
    };
    for (const auto& step : steps) {
        const auto sequence = UTF8::next(step.bytes);
        EXPECT_EQ(sequence.wellFormed, step.expected.wellFormed) << step.bytes;
        EXPECT_EQ(sequence.length, step.expected.length) << step.bytes;
        EXPECT_EQ(sequence.codePoint, step.expected.codePoint) << step.bytes;
    }
}

// The validator takes ASCII eight bytes at a time and decodes the rest itself; it must judge
// every text as stepping through it with `next` does: every text of up to two bytes, every
// three-byte text with a multi-byte lead, and well- and ill-formed sequences, alone or two with
// ASCII between them, at each position of ASCII runs around the eight-byte steps (so that they
// straddle them), each text starting at every offset from an eight-byte boundary.
TEST(UTF8, TheValidatorJudgesAsSteppingDoes) {
    const auto stepped = [](std::string_view text) {
        while (!text.empty()) {
            const UTF8::Sequence sequence = UTF8::next(text);
            if (!sequence.wellFormed)
                return false;
            text.remove_prefix(sequence.length);
        }
        return true;
    };
    int differences = 0;
    const auto compare = [&](std::string_view text) {
        if (UTF8::isValid(text) != stepped(text) && ++differences <= 5)
            ADD_FAILURE() << "disagree on " << ::testing::PrintToString(std::string(text));
    };
    std::string text;
    for (int first = 0; first < 256; ++first) {
        text.assign(1, static_cast<char>(first));
        compare(text);
        for (int second = 0; second < 256; ++second) {
            text.assign({static_cast<char>(first), static_cast<char>(second)});
            compare(text);
            if (first < 0xC0)
                continue;
            for (int third = 0; third < 256; ++third) {
                text.assign({static_cast<char>(first), static_cast<char>(second), static_cast<char>(third)});
                compare(text);
            }
        }
    }

    // The empty piece leaves a run of ASCII alone, or one piece with ASCII after it.
    const std::string_view pieces[] = {"",
                                       "\xC3\xA9",
                                       "\xE6\xBC\xA2",
                                       "\xF0\x9F\x98\x80",
                                       "\xF4\x8F\xBF\xBF",
                                       "\x80",
                                       "\xE2\x82",
                                       "\xFF",
                                       "\xC0\xAF",
                                       "\xED\xA0\x80",
                                       "\xF4\x90\x80\x80",
                                       "\xF0\x9F\x98"};
    // Room for the longest text (19 + 4 + 9 + 4 bytes) at the last offset.
    alignas(8) char buffer[48];
    for (std::size_t offset = 0; offset < 8; ++offset)
        for (std::size_t before = 0; before < 20; ++before)
            for (const auto first : pieces)
                for (std::size_t between = 0; between < 10; ++between)
                    for (const auto second : pieces) {
                        char* const start = buffer + offset;
                        char* end = std::fill_n(start, before, 'a');
                        end = std::copy(first.begin(), first.end(), end);
                        end = std::fill_n(end, between, 'b');
                        end = std::copy(second.begin(), second.end(), end);
                        compare(std::string_view(start, static_cast<std::size_t>(end - start)));
                    }
    EXPECT_EQ(differences, 0);
}

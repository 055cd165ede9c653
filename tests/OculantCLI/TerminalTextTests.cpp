#include "OculantCLI/TerminalText.h"

#include <gtest/gtest.h>

using namespace oculant;

namespace {

const std::string r = "\xEF\xBF\xBD"; // U+FFFD

} // namespace

TEST(TerminalText, ReplacesControlsBidiOverridesAndIllFormedUTF8) {
    const std::vector<std::pair<std::string, std::string>> cases{
        // Kept as they are.
        {"", ""},
        {"Build 42", "Build 42"},
        {"  two  spaces ~", "  two  spaces ~"},
        {"caf\xC3\xA9 \xE6\x97\xA5\xE6\x9C\xAC \xF0\x9F\x98\x80",
         "caf\xC3\xA9 \xE6\x97\xA5\xE6\x9C\xAC \xF0\x9F\x98\x80"},
        {"\xC2\xA0\xC2\xA1", "\xC2\xA0\xC2\xA1"}, // U+00A0, U+00A1: just past C1
        {"\xE2\x80\xA9\xE2\x80\xAF",
         "\xE2\x80\xA9\xE2\x80\xAF"}, // U+2029, U+202F: either side of the overrides
        {"\xE2\x81\xA5\xE2\x81\xAA",
         "\xE2\x81\xA5\xE2\x81\xAA"},             // U+2065, U+206A: either side of the isolates
        {"\xEF\xBF\xBD", r},                      // U+FFFD itself
        {"\xF4\x8F\xBF\xBF", "\xF4\x8F\xBF\xBF"}, // U+10FFFF
        // C0 controls, DEL and C1 controls.
        {std::string("a\0b", 3), "a" + r + "b"},
        {"one\ntwo", "one" + r + "two"},
        {"\r\t\x1B[2J\x07", r + r + r + "[2J" + r},
        {"\x1F\x7F", r + r},
        {"\xC2\x80 \xC2\x9B"
         "31m \xC2\x9F",
         r + " " + r + "31m " + r},
        // Bidirectional overrides and isolates.
        {"\xE2\x80\xAA\xE2\x80\xAE"
         "abc",
         r + r + "abc"},
        {"\xE2\x81\xA6\xE2\x81\xA9", r + r},
        // Ill-formed UTF-8: one U+FFFD per maximal ill-formed part.
        {"\x80", r},
        {"a\xFF"
         "b",
         "a" + r + "b"},
        {"\xC0\xAF", r + r}, // overlong "/"
        {"\xC3", r},         // truncated at the end
        {"\xE6\x97"
         "x",
         r + "x"},                           // truncated three-byte form
        {"\xE0\x80\x80", r + r + r},         // overlong three-byte form
        {"\xED\xA0\x80", r + r + r},         // a surrogate
        {"\xF0\x9F\x98", r},                 // truncated four-byte form
        {"\xF4\x90\x80\x80", r + r + r + r}, // past U+10FFFF
        {"\xF5\x80", r + r},
    };
    for (const auto& [input, expected] : cases)
        EXPECT_EQ(terminalText(input), expected) << testing::PrintToString(input);
}

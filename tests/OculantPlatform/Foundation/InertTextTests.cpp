#include "OculantPlatform/Foundation/InertText.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

using namespace oculant;

namespace {

const std::string r = "\xEF\xBF\xBD"; // U+FFFD

} // namespace

// One rule for every surface: controls show as their pictures, line breaks and direction
// characters of every kind as U+FFFD, ill-formed UTF-8 as U+FFFD per maximal part.
TEST(InertText, ShowsControlsLineBreaksDirectionCharactersAndIllFormedUTF8Inertly) {
    const std::vector<std::pair<std::string, std::string>> cases{
        // Kept as they are.
        {"", ""},
        {"Build 42", "Build 42"},
        {"  two  spaces ~", "  two  spaces ~"},
        {"caf\xC3\xA9 \xE6\x97\xA5\xE6\x9C\xAC \xF0\x9F\x98\x80",
         "caf\xC3\xA9 \xE6\x97\xA5\xE6\x9C\xAC \xF0\x9F\x98\x80"},
        {"\u05D1\u05E0\u05D9\u05D4 \u0627", "\u05D1\u05E0\u05D9\u05D4 \u0627"}, // right-to-left letters
        {"\xC2\xA0\xC2\xA1", "\xC2\xA0\xC2\xA1"},                               // U+00A0, U+00A1: just past C1
        {"\u061B\u061D\u200D\u2010", "\u061B\u061D\u200D\u2010"}, // beside the marks and separators
        {"\u2027\u202F", "\u2027\u202F"},                         // either side of the separators and overrides
        {"\u2065\u206A", "\u2065\u206A"},                         // either side of the isolates
        {"\xEF\xBF\xBD", r},                                      // U+FFFD itself
        {"\xF4\x8F\xBF\xBF", "\xF4\x8F\xBF\xBF"},                 // U+10FFFF
        // C0 controls and DEL show as their pictures.
        {std::string("a\0b", 3), "a\u2400b"},
        {"Build\tnightly", "Build\u2409nightly"},
        {"one\ntwo", "one\u240Atwo"},
        {"a\r\nb", "a\u240D\u240Ab"},
        {"\x1B[2J\x07", "\u241B[2J\u2407"},
        {"\x1F\x7F", "\u241F\u2421"},
        // C1 controls, NEXT LINE among them.
        {"\xC2\x80 \xC2\x9B"
         "31m \xC2\x9F",
         r + " " + r + "31m " + r},
        {"one\u0085two", "one" + r + "two"},
        // Line and paragraph separators.
        {"one\u2028two\u2029three", "one" + r + "two" + r + "three"},
        // Embeddings, overrides, isolates and marks.
        {"\u202A\u202B\u202C\u202D\u202E(20m left)", r + r + r + r + r + "(20m left)"},
        {"\u2066\u2067\u2068\u2069", r + r + r + r},
        {"\u061C\u200E\u200F", r + r + r},
        // Ill-formed UTF-8: one U+FFFD per maximal ill-formed part.
        {"\x80", r},
        {"a\xFF"
         "b",
         "a" + r + "b"},
        {"\xC0\xAF", r + r}, // overlong "/"
        {"\xC3", r},         // truncated at the end
        {"a\xC3(", "a" + r + "("},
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
        EXPECT_EQ(inertText(input), expected) << testing::PrintToString(input);
}

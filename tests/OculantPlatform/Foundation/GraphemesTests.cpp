#include "OculantPlatform/Foundation/Graphemes.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

using namespace oculant;

TEST(Graphemes, CountsUserPerceivedCharacters) {
    std::string combining;
    for (int i = 0; i < 250; ++i)
        combining += "e\xCC\x81"; // e + U+0301
    EXPECT_EQ(graphemeCount(combining), 250u);
    const auto prefix = graphemePrefix(combining, 200);
    EXPECT_EQ(graphemeCount(prefix), 200u);
    EXPECT_EQ(prefix.size(), 600u);

    const std::string family = "\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7"; // ZWJ family
    EXPECT_EQ(graphemeCount(family + "ab"), 3u);
    EXPECT_EQ(graphemePrefix(family + "ab", 1), family);
    EXPECT_EQ(graphemePrefix("short", 200), "short");
    EXPECT_EQ(graphemePrefix("abc", 0), "");
    EXPECT_EQ(graphemeCount(""), 0u);
}

// ASCII text is counted without ICU: each byte is a cluster but CR LF, which is one. The same text
// with a last non-ASCII character goes through ICU and must agree.
TEST(Graphemes, ASCIITextAgreesWithTheFullRules) {
    const std::string accent = "\xC3\xA9"; // U+00E9, a cluster of its own after anything here
    for (const std::string& text : {std::string(), std::string("abc"), std::string("a\r\nb"),
                                    std::string("\r\r\n\n"), std::string("\n\r"), std::string("\r"),
                                    std::string("tab\there \x01\x7F end\r\n"), std::string("\r\n\r\n")}) {
        SCOPED_TRACE(testing::PrintToString(text));
        const std::size_t count = graphemeCount(text);
        EXPECT_EQ(count + 1, graphemeCount(text + accent));
        for (std::size_t clusters = 0; clusters <= count; ++clusters)
            EXPECT_EQ(graphemePrefix(text, clusters), graphemePrefix(text + accent, clusters)) << clusters;
        EXPECT_EQ(graphemePrefix(text, count + 1), text);
    }
    EXPECT_EQ(graphemeCount("a\r\nb"), 3u);
    EXPECT_EQ(graphemeCount("\r\r\n\n"), 3u);
    EXPECT_EQ(graphemePrefix("a\r\nb", 2), "a\r\n");
    EXPECT_EQ(graphemePrefix("\r\r\n\n", 2), "\r\r\n");
}

// A character has no byte bound of its own: a bounded text is cut in bytes as well, always where a
// character ends, while 200 characters of ordinary text and long emoji sequences stay whole.
TEST(Graphemes, APrefixIsBoundedInBytesAtACharacterBoundary) {
    std::string piledUp = "a";
    for (int i = 0; i < 32'000; ++i)
        piledUp += "\xCC\x81"; // U+0301
    EXPECT_EQ(graphemeCount(piledUp), 1u);
    EXPECT_EQ(graphemePrefix(piledUp, 200), "");
    EXPECT_EQ(graphemePrefix("ok" + piledUp, 200), "ok");

    const std::string family = "\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7\xE2\x80\x8D"
                               "\xF0\x9F\x91\xA6"; // man, woman, girl, boy: 25 bytes
    std::string families;
    for (int i = 0; i < 250; ++i)
        families += family;
    EXPECT_EQ(graphemePrefix(families, 200).size(), 200u * family.size());

    // Cut at the last whole character within the byte bound.
    std::string accents;
    for (int i = 0; i < 10; ++i)
        accents += "e\xCC\x81"; // three bytes each
    EXPECT_EQ(graphemePrefix(accents, 200, 10), accents.substr(0, 9));
    EXPECT_EQ(graphemePrefix(accents, 2, 10), accents.substr(0, 6));
    EXPECT_EQ(graphemePrefix(std::string(300, 'x'), 200, 100), std::string(100, 'x'));
    EXPECT_LE(maximumBoundedTextBytes, 16u * 1024);
}

// A prefix bounded in bytes looks only at the text up to the bound and a few bytes past it. Its
// cut must be where the whole text has a boundary: for every bound, the prefix is the longest
// one that the whole text's own boundaries allow, whatever follows (joined emoji, flag pairs,
// Hangul syllables, CR LF, conjuncts, bytes that are not UTF-8).
TEST(Graphemes, APrefixBoundedInBytesCutsWhereTheWholeTextHasABoundary) {
    const std::string texts[] = {
        "\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7x\xF0\x9F\x91\x8D\xF0\x9F\x8F\xBD",
        "\xF0\x9F\x87\xA9\xF0\x9F\x87\xAA\xF0\x9F\x87\xAB\xF0\x9F\x87\xB7\xF0\x9F\x87\xAE", // DE FR and one more
        "\xE1\x84\x80\xE1\x85\xA1\xE1\x86\xA8\xEA\xB0\x80\xE1\x86\xA8", // L V T, LV T
        "a\r\n\xC3\xA9\r\r\n\n",
        "\xE0\xA4\x95\xE0\xA5\x8D\xE0\xA4\xB7\xE0\xA4\xBF", // a Devanagari conjunct and a vowel sign
        "e\xCC\x81\xCC\x81\xCC\x81o\xCC\x88",
        "a\xFF\xE2\x80" "b\xF0\x9F\x98" "c\x80\x80\xCC\x81",
    };
    for (const auto& text : texts) {
        SCOPED_TRACE(testing::PrintToString(text));
        // The whole text's boundaries, found without a byte bound.
        std::vector<std::size_t> boundaries;
        const std::size_t count = graphemeCount(text);
        for (std::size_t k = 1; k <= count; ++k)
            boundaries.push_back(graphemePrefix(text, k, text.size()).size());
        for (const std::size_t clusters : {std::size_t{1}, std::size_t{2}, std::size_t{3}, std::size_t{200}}) {
            for (std::size_t bytes = 0; bytes <= text.size() + 1; ++bytes) {
                std::size_t expected = 0;
                for (std::size_t k = 0; k < boundaries.size() && k < clusters; ++k)
                    if (boundaries[k] <= bytes)
                        expected = boundaries[k];
                EXPECT_EQ(graphemePrefix(text, clusters, bytes), text.substr(0, expected))
                    << clusters << " characters, " << bytes << " bytes";
            }
        }
    }
}

// Whether a text is within both bounds agrees with the prefix that keeps it whole.
TEST(Graphemes, ABoundedTextIsOneItsPrefixKeepsWhole) {
    std::string piledUp = "a";
    for (int i = 0; i < 5000; ++i)
        piledUp += "\xCC\x81"; // U+0301
    struct Case {
        std::string text;
        std::size_t clusters;
        std::size_t bytes;
    };
    const Case cases[] = {
        {"", 0, 0},      {"abc", 3, 3},          {"abc", 2, 3},        {"abc", 3, 2},
        {"e\xCC\x81", 1, 3}, {"e\xCC\x81", 1, 2}, {piledUp, 1, 8192}, {piledUp, 1, 20000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.text.substr(0, 16)) + " " + std::to_string(c.clusters) + " " +
                     std::to_string(c.bytes));
        EXPECT_EQ(isBoundedText(c.text, c.clusters, c.bytes), graphemePrefix(c.text, c.clusters, c.bytes) == c.text);
    }
}

#include "OculantPlatform/Foundation/Graphemes.h"

#include <gtest/gtest.h>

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

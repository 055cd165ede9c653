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

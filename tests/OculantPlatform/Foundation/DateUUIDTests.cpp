/*
 * Checks Date, which counts seconds from the start of 2001, against Unix time and ISO 8601 text.
 * Also checks UUID's random generation, its parsing and its upper-case printing.
 */
#include "OculantPlatform/Foundation/Date.h"
#include "OculantPlatform/Foundation/UUID.h"

#include <gtest/gtest.h>
#include <set>

using namespace oculant;

TEST(Date, ConvertsBetweenEpochs) {
    // 978307200 is the number of seconds from the start of 1970 to the start of 2001.
    EXPECT_EQ(Date{0}.unixSeconds(), 978307200.0);
    EXPECT_EQ(Date::fromUnix(978307200.0).secondsSince2001, 0.0);
    EXPECT_EQ(Date{0}.iso8601(), "2001-01-01T00:00:00Z");
    EXPECT_EQ(Date{-1}.iso8601(), "2000-12-31T23:59:59Z");
    // The .9 is dropped when printing, not rounded up.
    EXPECT_EQ(Date::fromUnix(1773000000.9).iso8601(), "2026-03-08T20:00:00Z");
}

TEST(Date, ParsesISO8601) {
    struct Case {
        const char* text;
        std::optional<double> unix;
    };
    // A nullopt expectation means the text must be refused: an impossible date, a space for the T,
    // a missing zone, month 13 or trailing text.
    const Case cases[] = {
        {"2026-03-08T20:00:00Z", 1773000000.0},
        {"2026-03-08T21:00:00+01:00", 1773000000.0},
        {"2026-03-08T20:00:00.5Z", 1773000000.5},
        {"2024-02-29T00:00:00Z", 1709164800.0},
        {"2023-02-29T00:00:00Z", std::nullopt},
        {"2026-03-08 20:00:00Z", std::nullopt},
        {"2026-03-08T20:00:00", std::nullopt},
        {"2026-13-08T20:00:00Z", std::nullopt},
        {"2026-03-08T20:00:00Zjunk", std::nullopt},
    };
    for (const auto& c : cases) {
        const auto parsed = Date::parseISO8601(c.text);
        if (c.unix) {
            ASSERT_TRUE(parsed.has_value()) << c.text;
            EXPECT_EQ(parsed->unixSeconds(), *c.unix) << c.text;
        } else {
            EXPECT_FALSE(parsed.has_value()) << c.text;
        }
    }
}

TEST(UUID, RandomIsVersion4AndUpperCase) {
    std::set<std::string> seen;
    for (int i = 0; i < 100; ++i) {
        const auto text = UUID::random().string();
        ASSERT_EQ(text.size(), 36u);
        // Index 14 is the first digit of the third group, the version; index 19 starts the fourth
        // group and holds the variant.
        EXPECT_EQ(text[14], '4');
        EXPECT_NE(std::string("89AB").find(text[19]), std::string::npos);
        for (char c : text)
            EXPECT_FALSE(c >= 'a' && c <= 'z') << text;
        seen.insert(text);
    }
    // 100 distinct strings out of 100 draws.
    EXPECT_EQ(seen.size(), 100u);
}

TEST(UUID, ParsesEitherCaseAndNothingElse) {
    const auto upper = UUID::parse("E621E1F8-C36C-495A-93FC-0C247A3E6E5F");
    const auto lower = UUID::parse("e621e1f8-c36c-495a-93fc-0c247a3e6e5f");
    ASSERT_TRUE(upper && lower);
    EXPECT_EQ(*upper, *lower);
    // Printing gives upper case even after a lower-case parse.
    EXPECT_EQ(lower->string(), "E621E1F8-C36C-495A-93FC-0C247A3E6E5F");
    for (const char* bad : {"", "E621E1F8C36C495A93FC0C247A3E6E5F", "{E621E1F8-C36C-495A-93FC-0C247A3E6E5F}",
                            "E621E1F8-C36C-495A-93FC-0C247A3E6E5G", "E621E1F8-C36C-495A-93FC-0C247A3E6E5F ",
                            "E621E1F8-C36C+495A-93FC-0C247A3E6E5F"})
        EXPECT_FALSE(UUID::parse(bad)) << bad;
}

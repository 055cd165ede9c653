#include "OculantPlatform/Foundation/TextEquality.h"

#include <gtest/gtest.h>

using namespace oculant;

TEST(TextEquality, EqualUnderCanonicalEquivalenceOnly) {
    const struct {
        std::string_view a;
        std::string_view b;
        bool equal;
    } cases[] = {
        {"Build", "Build", true},
        {"Build", "build", false},                 // case matters
        {"caf\xC3\xA9", "cafe\xCC\x81", true},     // precomposed é and e + combining acute
        {"\xE2\x84\xAB", "\xC3\x85", true},        // ANGSTROM SIGN and Å are canonically equal
        {"\xEF\xAC\x81", "fi", false},             // a ligature is only compatibility-equal
        {"\xC3\xA9", "e", false},
        {"", "", true},
        {"a\xFF", "a\xFF", true},                  // invalid text equals itself
        {"a\xFF", "a\xEF\xBF\xBD", false},         // and nothing else
    };
    for (const auto& c : cases)
        EXPECT_EQ(textEquals(c.a, c.b), c.equal) << c.a << " / " << c.b;
}

TEST(TextEquality, FindsAnEqualElementInASet) {
    const std::set<std::string> names{"caf\xC3\xA9", "Mail"};
    EXPECT_TRUE(containsText(names, "Mail"));
    EXPECT_TRUE(containsText(names, "cafe\xCC\x81"));
    EXPECT_FALSE(containsText(names, "mail"));
    EXPECT_FALSE(containsText(names, "caf\xFF"));
}

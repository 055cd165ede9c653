#include "OculantModel/Settings/AboutContent.h"
#include "OculantPlatform/Foundation/JSONValue.h"

#include <gtest/gtest.h>

using namespace oculant;

TEST(AboutContent, Version) {
    // Each row pairs an information JSON text with the version line expected from it; the name is
    // there only to label a failing row.
    struct Case {
        const char* name;
        const char* info; // nullptr: no information keys at all
        const char* expected;
    };
    // The rows trace the precedence. A display version wins only if it is a string that is not
    // blank once trimmed; otherwise the short version string is used. The build is appended in
    // parentheses only when it is a non-blank string. With no usable version the line is
    // "Development build", even when a build exists. For example, "  2.1 beta \n" with build "42"
    // gives "2.1 beta (42)".
    const Case cases[] = {
        {"display version trimmed, with build", R"({"OculantDisplayVersion":"  2.1 beta \n","CFBundleShortVersionString":"2.0","CFBundleVersion":"42"})",
         "2.1 beta (42)"},
        {"blank display version falls back", R"({"OculantDisplayVersion":" \t\n","CFBundleShortVersionString":"2.0","CFBundleVersion":"7"})",
         "2.0 (7)"},
        {"no version keys, build present", R"({"CFBundleVersion":"42"})", "Development build"},
        {"version without build", R"({"CFBundleShortVersionString":"2.0"})", "2.0"},
        {"blank build is missing", R"({"CFBundleShortVersionString":"2.0","CFBundleVersion":"  "})", "2.0"},
        {"non-string display version", R"({"OculantDisplayVersion":3,"CFBundleShortVersionString":"2.0"})", "2.0"},
        {"non-string short version", R"({"CFBundleShortVersionString":true,"CFBundleVersion":"1"})",
         "Development build"},
        {"non-string build", R"({"OculantDisplayVersion":"1.0","CFBundleVersion":12})", "1.0"},
        {"null display version", R"({"OculantDisplayVersion":null,"CFBundleShortVersionString":"2.0"})", "2.0"},
        {"no information keys", nullptr, "Development build"},
        {"not an object", "[\"1.0\"]", "Development build"},
    };
    for (const Case& c : cases) {
        // info must outlive the call because only its address is passed; the default JSON built
        // for a null row is never passed.
        const JSON info = c.info ? parseJSON(c.info) : JSON();
        // Streaming the name after the expectation labels which row failed.
        EXPECT_EQ(AboutContent::version(c.info ? &info : nullptr), c.expected) << c.name;
    }
}

TEST(AboutContent, CopyrightFallsBackToTheBuiltInLine) {
    const JSON given = parseJSON(R"({"NSHumanReadableCopyright":" Copyright 2030 Someone. \n"})");
    EXPECT_EQ(AboutContent::copyright(&given), "Copyright 2030 Someone.");
    const JSON blank = parseJSON(R"({"NSHumanReadableCopyright":"   "})");
    // With no information object the built-in line is used; it is checked only for two words it
    // must contain.
    const std::string fallback = AboutContent::copyright(nullptr);
    EXPECT_NE(fallback.find("Tarnquill"), std::string::npos);
    EXPECT_NE(fallback.find("License"), std::string::npos);
    EXPECT_EQ(AboutContent::copyright(&blank), fallback);
}

TEST(AboutContent, LinksInTheirOrder) {
    std::vector<std::string> titles;
    for (const auto& link : AboutContent::links()) {
        titles.push_back(link.title);
        // Every link, not just some, must use https.
        EXPECT_TRUE(link.url.starts_with("https://")) << link.url;
    }
    // Comparing whole vectors checks the titles and their order together.
    EXPECT_EQ(titles, (std::vector<std::string>{"Website", "Source on GitHub", "Report an issue", "License",
                                                "Third-party notices"}));
    EXPECT_EQ(AboutContent::links()[2].detail, "Bugs and requests on GitHub.");
    // The license detail's wording is not fixed here, only that it ends with a period.
    EXPECT_EQ(AboutContent::links()[3].detail.back(), '.');
    EXPECT_EQ(AboutContent::links()[4].detail, "Fonts and adapted code.");
}

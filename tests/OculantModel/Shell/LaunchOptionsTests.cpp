/*
 * Checks LaunchOptions::parse over a table of argument lists, comparing the action, the unknown
 * option, the settings flag and the links. Any unknown option, even a lone "-" or "---", wins over
 * help and the desktop entry. Help wins over the desktop entry. A plain word such as "offscreen"
 * after "-platform" is still collected as a link. The first "--" ends the options, and later
 * dashed words, including another "--", become links.
 */
#include "OculantModel/Shell/LaunchOptions.h"

#include <gtest/gtest.h>

using namespace oculant;

// Whatever the order: an unknown option before "--" refuses the launch, even beside help or the
// desktop entry; "--" ends the options, and everything after it is a link.
TEST(LaunchOptions, ReadsTheOptionsThenTheLinks) {
    using Action = LaunchOptions::Action;
    const std::string link = "oculant://awake?for=1h";
    // Each row pairs the arguments with the parse result they must give.
    const struct {
        std::vector<std::string> arguments;
        Action action;
        // Empty unless the action is refuse. Only the first unknown option is kept, so "--setting"
        // is reported rather than the later "-y".
        std::string unknownOption;
        bool settings;
        // Links keep their order, whether they stood before or after "--".
        std::vector<std::string> links;
    } cases[] = {
        {{}, Action::start, "", false, {}},
        {{link}, Action::start, "", false, {link}},
        {{link, "--settings", "oculant://stop"}, Action::start, "", true, {link, "oculant://stop"}},
        {{"--help"}, Action::help, "", false, {}},
        {{"-h", link}, Action::help, "", false, {link}},
        {{"--settings", "--help"}, Action::help, "", true, {}},
        {{"--install-desktop-entry"}, Action::installDesktopEntry, "", false, {}},
        {{"--help", "--install-desktop-entry"}, Action::help, "", false, {}},
        // Unknown options, wherever they stand.
        {{"--bogus"}, Action::refuse, "--bogus", false, {}},
        {{"--bogus", "--install-desktop-entry"}, Action::refuse, "--bogus", false, {}},
        {{"--install-desktop-entry", "--bogus"}, Action::refuse, "--bogus", false, {}},
        {{"--help", "-x"}, Action::refuse, "-x", false, {}},
        {{link, "--setting", "-y"}, Action::refuse, "--setting", false, {link}},
        {{"-"}, Action::refuse, "-", false, {}},
        {{"---"}, Action::refuse, "---", false, {}},
        {{"-platform", "offscreen"}, Action::refuse, "-platform", false, {"offscreen"}},
        // The end of the options.
        {{"--", link}, Action::start, "", false, {link}},
        {{"--settings", "--", link}, Action::start, "", true, {link}},
        {{"--", "--bogus", "--help", "--", "-h"}, Action::start, "", false, {"--bogus", "--help", "--", "-h"}},
        {{"--", "--settings"}, Action::start, "", false, {"--settings"}},
        {{"--bogus", "--", link}, Action::refuse, "--bogus", false, {link}},
        {{"--"}, Action::start, "", false, {}},
    };
    for (const auto& c : cases) {
        // The arguments joined with spaces, with a trailing space left, so SCOPED_TRACE shows
        // which row failed.
        std::string shown;
        for (const auto& argument : c.arguments)
            shown += argument + " ";
        SCOPED_TRACE(shown);
        const auto options = LaunchOptions::parse(c.arguments);
        EXPECT_EQ(options.action, c.action);
        EXPECT_EQ(options.unknownOption, c.unknownOption);
        EXPECT_EQ(options.settings, c.settings);
        EXPECT_EQ(options.links, c.links);
    }
}

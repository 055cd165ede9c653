#include "e2e/Scratch.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <optional>
#include <string>

using namespace oculant;
using namespace oculant::test;

namespace {

// A display number no X server on this machine has taken: neither its lock nor its socket.
std::string unansweredDisplay() {
    for (int number = 1700;; ++number) {
        const std::string suffix = std::to_string(number);
        std::error_code ignored;
        if (!std::filesystem::exists("/tmp/.X" + suffix + "-lock", ignored) &&
            !std::filesystem::exists("/tmp/.X11-unix/X" + suffix, ignored))
            return ":" + suffix;
    }
}

} // namespace

// A start on an X display that does not take clients says so in words and exits with 1, where Qt
// alone ends the process in an abort with its advice to reinstall; the platform asked for
// explicitly or left to Qt, the display named or left empty.
TEST(AppDisplay, ADisplayThatDoesNotAnswerIsSaidInWordsAndExitsWithOne) {
    struct Case {
        const char* name;
        std::optional<std::string> platform;
        std::string display;
        std::string said;
    };
    const std::string unanswered = unansweredDisplay();
    const Case cases[] = {
        {"platform left to Qt", std::nullopt, unanswered, "The display \"" + unanswered + "\" can't be opened"},
        {"X platform asked for", "xcb", unanswered, "The display \"" + unanswered + "\" can't be opened"},
        {"empty display", "xcb", "", "No display is set"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Scratch scratch({{"QT_QPA_PLATFORM", c.platform},
                         {"DISPLAY", c.display},
                         {"WAYLAND_DISPLAY", std::nullopt},
                         {"XDG_SESSION_TYPE", std::nullopt}});
        const auto result = runProcess(bundleProgram("OculantApp"), {}, scratch.environment, 30);
        EXPECT_EQ(result.exitStatus, 1) << result.standardError;
        EXPECT_NE(result.standardError.find("Oculant couldn't start: " + c.said), std::string::npos)
            << result.standardError;
        EXPECT_EQ(result.standardError.find("Reinstalling"), std::string::npos) << result.standardError;
        // Nothing was started: no socket answers for the state folder.
        EXPECT_FALSE(scratch.status());
    }
}

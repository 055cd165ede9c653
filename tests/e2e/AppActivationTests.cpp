/*
 * Starts OculantApp against a scratch state directory and checks what a second launch does beside
 * it. A second launch with `--settings` or links hands the request to the running copy over its
 * `activation.sock` and exits 0, while a plain second launch exits 1. The shown settings windows
 * are counted from the running copy's standard error, because offscreen there is nothing else to
 * observe. Each fixture must wait for `answers()` before launching a second copy; otherwise
 * nothing is running yet to hand anything to.
 */
#include "e2e/Scratch.h"

#include <algorithm>
#include <csignal>
#include <gtest/gtest.h>
#include <sys/wait.h>

using namespace oculant;
using namespace oculant::test;

namespace {

// The application logs every opening of its settings window; offscreen, that is what shows it.
std::size_t settingsShown(const Subprocess& app) {
    // Rereads the whole standard error on each call, so the count includes every window since
    // start. Searching from `at + 1` moves past each match, so each one is counted once.
    const std::string log = app.standardError();
    std::size_t count = 0;
    for (auto at = log.find("Settings window shown"); at != std::string::npos;
         at = log.find("Settings window shown", at + 1))
        ++count;
    return count;
}

// The `Scratch` base is built before `app`, so `environment` is complete when the subprocess is
// launched.
struct LaunchedApp : Scratch {
    Subprocess app{bundleProgram("OculantApp"), {}, environment};

    LaunchedApp() : Scratch(Variables{{"OCULANT_LOG", std::nullopt}}) {}
    // True once the app's control socket gives back a status. Tests poll this before anything
    // else.
    bool answers() const { return status().has_value(); }
};

} // namespace

TEST(AppActivation, ASettingsLaunchBesideARunningCopyHandsOverAndExits) {
    LaunchedApp f;
    ASSERT_TRUE(waitFor([&] { return f.answers(); }, 20)) << f.app.standardError();
    // Offscreen there is no tray, so the window opened at start.
    ASSERT_TRUE(waitFor([&] { return settingsShown(f.app) == 1; }, 20)) << f.app.standardError();
    EXPECT_TRUE(std::filesystem::exists(f.endpoint.directory() / "activation.sock"));

    // Runs to completion under the same environment, so it sees the same state directory as
    // `f.app`.
    const auto second = runProcess(bundleProgram("OculantApp"), {"--settings"}, f.environment, 20);
    EXPECT_EQ(second.exitStatus, 0) << second.standardError;
    EXPECT_TRUE(waitFor([&] { return settingsShown(f.app) == 2; }, 20)) << f.app.standardError();

    const auto status = f.status();
    ASSERT_TRUE(status.has_value());
    // The status still names the first process, so the second launch did not take over.
    EXPECT_EQ(status->appPID, f.app.pid());
}

// Handing a request to the copy that runs is what a second launch is for: its log says so, and
// calls nothing an error.
TEST(AppActivation, AHandOverIsLoggedAsWhatHappenedNotAsAnError) {
    LaunchedApp f;
    ASSERT_TRUE(waitFor([&] { return f.answers(); }, 20)) << f.app.standardError();
    const std::string link = "oculant://awake?for=1h";
    const struct {
        std::vector<std::string> arguments;
        std::string handed;
    } cases[] = {
        {{"--settings"}, "the settings request"},
        {{link}, "the link"},
        {{link, link, "--settings"}, "2 links and the settings request"},
    };
    for (const auto& c : cases) {
        const auto second = runProcess(bundleProgram("OculantApp"), c.arguments, f.environment, 20);
        EXPECT_EQ(second.exitStatus, 0) << second.standardError;
        // Checks that no line of the second launch's output contains "error" at all.
        EXPECT_EQ(second.standardError.find("error"), std::string::npos) << second.standardError;
        EXPECT_NE(second.standardError.find("info: Oculant already runs for this state directory: handed it " +
                                            c.handed + "."),
                  std::string::npos)
            << second.standardError;
    }
}

TEST(AppActivation, APlainSecondLaunchStillFailsAndLeavesTheFirstServing) {
    LaunchedApp f;
    ASSERT_TRUE(waitFor([&] { return f.answers(); }, 20)) << f.app.standardError();

    const auto second = runProcess(bundleProgram("OculantApp"), {}, f.environment, 20);
    // A plain launch has nothing to hand over, so it keeps failing with exit status 1.
    EXPECT_EQ(second.exitStatus, 1);
    EXPECT_NE(second.standardError.find(
                  "Oculant couldn't start: Oculant is already running for this state directory."),
              std::string::npos)
        << second.standardError;
    // The count stays at 1, so the plain launch opened no window in the running copy.
    EXPECT_EQ(settingsShown(f.app), 1u);
    EXPECT_TRUE(f.answers());
    EXPECT_TRUE(std::filesystem::exists(f.endpoint.directory() / "activation.sock"));

    // After the refused launch, a SIGTERM still ends the first copy with exit status 0.
    f.app.signal(SIGTERM);
    const auto exit = f.app.wait(20);
    ASSERT_TRUE(exit.has_value());
    EXPECT_TRUE(WIFEXITED(*exit) && WEXITSTATUS(*exit) == 0);
}

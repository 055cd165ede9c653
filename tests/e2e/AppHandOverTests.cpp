#include "OculantControl/Socket/LineFraming.h"
#include "OculantCore/Holds/StateStore.h"
#include "OculantPlatform/Foundation/FileDescriptor.h"
#include "e2e/Scratch.h"

#include <csignal>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <thread>

using namespace oculant;
using namespace oculant::test;

namespace {

const std::string handedLink = "oculant://awake?for=1h";

std::size_t urlHoldCount(const Scratch& scratch) {
    std::size_t count = 0;
    try {
        for (const auto& hold : StateStore(scratch.state.path()).load().holds)
            count += hold.source == HoldSource::url ? 1 : 0;
    } catch (const std::exception&) {
    }
    return count;
}

void quitCopy(Subprocess& app) {
    app.signal(SIGTERM);
    const auto exit = app.wait(20);
    ASSERT_TRUE(exit.has_value());
    EXPECT_TRUE(WIFEXITED(*exit) && WEXITSTATUS(*exit) == 0);
}

bool says(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// A listener of this test at `path`, for a running copy played by the test.
FileDescriptor testListenerAt(const std::filesystem::path& path) {
    FileDescriptor listener(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    const auto address = LineFraming::address(path.string());
    EXPECT_EQ(::bind(listener.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    EXPECT_EQ(::listen(listener.get(), 16), 0);
    return listener;
}

// A copy that serves this state directory's control socket, as far as a launch can tell, without
// a socket for links and the settings request: what a clean-up of /tmp leaves of one that runs.
struct CopyWithoutActivation : Scratch {
    FileDescriptor control;

    explicit CopyWithoutActivation(const Variables& extra = {}) : Scratch(extra) {
        EXPECT_EQ(::mkdir(endpoint.directory().c_str(), 0700), 0);
        control = testListenerAt(endpoint.path());
    }
    ~CopyWithoutActivation() {
        std::error_code ignored;
        std::filesystem::remove_all(endpoint.directory(), ignored);
    }
};

// An X display number nothing serves, neither at its file nor at its abstract address.
std::string silentDisplay() {
    const std::string sockets = readFile("/proc/net/unix");
    for (int number = 4000;; ++number) {
        const std::string path = "/tmp/.X11-unix/X" + std::to_string(number);
        if (!std::filesystem::exists(path) && !says(sockets, path))
            return ":" + std::to_string(number);
    }
}

// The environment with the display set to one that does not answer, and Qt left to choose its
// platform as on a desktop.
std::vector<std::string> withSilentDisplay(std::vector<std::string> environment) {
    std::erase_if(environment, [](const std::string& entry) {
        return entry.starts_with("QT_QPA_PLATFORM=") || entry.starts_with("DISPLAY=") ||
               entry.starts_with("WAYLAND_DISPLAY=");
    });
    environment.push_back("DISPLAY=" + silentDisplay());
    return environment;
}

} // namespace

// A launch beside a copy whose socket for links is gone says the link (or the settings request)
// was not opened and why, never that Oculant couldn't start; a launch with neither still says
// that it couldn't.
TEST(AppHandOver, WhatCannotBeHandedOverIsNotOpenedAndSaysWhy) {
    CopyWithoutActivation f;
    const std::string why = "Oculant runs for this state directory, but the socket it takes links and the settings "
                            "request on is gone. Try again in a moment, or quit Oculant and start it again.\n";
    const struct {
        std::vector<std::string> arguments;
        std::string said;
    } cases[] = {
        {{handedLink}, "The link was not opened: " + why},
        {{"--settings"}, "The settings window was not shown: " + why},
        {{handedLink, "--settings"}, "The link and the settings window were not opened: " + why},
        {{}, "Oculant couldn't start: Oculant is already running for this state directory.\n"},
    };
    for (const auto& c : cases) {
        const auto launch = runProcess(bundleProgram("OculantApp"), c.arguments, f.environment, 20);
        EXPECT_EQ(launch.exitStatus, 1) << launch.standardError;
        EXPECT_TRUE(says(launch.standardError, c.said)) << launch.standardError;
        if (!c.arguments.empty()) {
            EXPECT_FALSE(says(launch.standardError, "couldn't start")) << launch.standardError;
        }
    }
}

// The link went out but no acknowledgement came back: the running copy may still open it, and
// the launch says so rather than that it failed.
TEST(AppHandOver, ALinkWhoseHandOverIsNotConfirmedMayStillBeOpened) {
    CopyWithoutActivation f;
    const FileDescriptor activation = testListenerAt(f.endpoint.directory() / "activation.sock");
    std::string received;
    std::jthread copy([&] {
        // Takes the line, then ends the connection without acknowledging it.
        FileDescriptor connection(::accept(activation.get(), nullptr, nullptr));
        char byte = 0;
        while (::recv(connection.get(), &byte, 1, 0) == 1 && byte != '\n')
            received += byte;
    });
    const auto launch = runProcess(bundleProgram("OculantApp"), {handedLink}, f.environment, 20);
    copy.join();
    EXPECT_EQ(received, "open " + handedLink);
    EXPECT_EQ(launch.exitStatus, 1);
    EXPECT_TRUE(says(launch.standardError,
                         "The link may still be opened: Oculant runs for this state directory and was handed it, "
                         "but didn't confirm in time. It may still do so once it answers again; check before "
                         "trying again.\n"))
        << launch.standardError;
    EXPECT_FALSE(says(launch.standardError, "couldn't start")) << launch.standardError;
}

// A link the running copy would refuse is refused by the launch, with the reason and a failing
// exit, and not handed over.
TEST(AppHandOver, ALinkTheRunningCopyWouldRefuseIsRefusedWithItsReason) {
    Scratch f;
    Subprocess app(bundleProgram("OculantApp"), {}, f.environment);
    ASSERT_TRUE(waitFor([&] { return f.status().has_value(); }, 20)) << app.standardError();
    const struct {
        std::string link;
        std::string said;
    } cases[] = {
        {"oculant://awake?for=abc", "Oculant refused the link. Duration must be a positive, finite amount of time.\n"},
        {"oculant://awake?volume=3", "Oculant refused the link. Unsupported or repeated URL option.\n"},
    };
    for (const auto& c : cases) {
        const auto launch = runProcess(bundleProgram("OculantApp"), {c.link}, f.environment, 20);
        EXPECT_EQ(launch.exitStatus, 1) << c.link;
        EXPECT_TRUE(says(launch.standardError, c.said)) << launch.standardError;
        EXPECT_FALSE(says(launch.standardError, "handed it")) << launch.standardError;
    }
    EXPECT_EQ(urlHoldCount(f), 0u);
    quitCopy(app);
}

// A link the running copy itself refuses is logged and is what `oculant status` says, where no
// status item shows it.
TEST(AppHandOver, ALinkTheRunningCopyRefusesIsLoggedAndShownByStatus) {
    {
        Scratch f(Scratch::Variables{{"OCULANT_LOG", std::nullopt}});
        writeFile(f.state.path() / "settings.json", R"({"urlAutomation": false})");
        Subprocess app(bundleProgram("OculantApp"), {}, f.environment);
        ASSERT_TRUE(waitFor([&] { return f.status().has_value(); }, 20)) << app.standardError();
        const auto launch = runProcess(bundleProgram("OculantApp"), {handedLink}, f.environment, 20);
        EXPECT_EQ(launch.exitStatus, 0) << launch.standardError;
        const std::string said = "Oculant refused a link: URL automation is turned off in Settings.";
        EXPECT_TRUE(waitFor([&] { return says(runProcess(bundleProgram("oculant"), {"status"}, f.environment, 20).standardOutput, said); }, 20));
        const auto status = runProcess(bundleProgram("oculant"), {"status"}, f.environment, 20);
        EXPECT_EQ(status.exitStatus, 0);
        EXPECT_EQ(status.standardOutput, "Sleeping normally.\n" + said + "\n");
        EXPECT_TRUE(says(app.standardError(), "error: Link refused: URL automation is turned off in Settings.\n"))
            << app.standardError();
        quitCopy(app);
    }
    {
        // The copy a link starts refuses it the same way.
        Scratch f;
        Subprocess app(bundleProgram("OculantApp"), {"oculant://awake?volume=3"}, f.environment);
        ASSERT_TRUE(waitFor([&] { return f.status().has_value(); }, 20)) << app.standardError();
        const std::string said = "Oculant refused a link: Unsupported or repeated URL option.";
        EXPECT_TRUE(waitFor([&] { return says(runProcess(bundleProgram("oculant"), {"status"}, f.environment, 20).standardOutput, said); }, 20));
        quitCopy(app);
    }
}

// The running copy is asked before any display is opened: a display that does not answer loses
// neither a link nor the settings request meant for it, and a hand-over that fails is still said.
TEST(AppHandOver, TheRunningCopyIsAskedBeforeTheDisplayIsOpened) {
    {
        Scratch f(Scratch::Variables{{"OCULANT_LOG", std::nullopt}});
        Subprocess app(bundleProgram("OculantApp"), {}, f.environment);
        ASSERT_TRUE(waitFor([&] { return f.status().has_value(); }, 20)) << app.standardError();
        const auto environment = withSilentDisplay(f.environment);
        const auto link = runProcess(bundleProgram("OculantApp"), {handedLink}, environment, 20);
        EXPECT_EQ(link.exitStatus, 0) << link.standardError;
        EXPECT_TRUE(waitFor([&] { return urlHoldCount(f) == 1; }, 20)) << app.standardError();
        const auto settings = runProcess(bundleProgram("OculantApp"), {"--settings"}, environment, 20);
        EXPECT_EQ(settings.exitStatus, 0) << settings.standardError;
        quitCopy(app);
    }
    {
        CopyWithoutActivation f;
        const auto launch = runProcess(bundleProgram("OculantApp"), {handedLink}, withSilentDisplay(f.environment), 20);
        EXPECT_EQ(launch.exitStatus, 1) << launch.standardError;
        EXPECT_TRUE(says(launch.standardError, "The link was not opened: ")) << launch.standardError;
    }
}

#include "OculantCore/Holds/StateStore.h"
#include "OculantPlatform/Foundation/FileDescriptor.h"
#include "e2e/Scratch.h"

#include <csignal>
#include <functional>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace oculant;
using namespace oculant::test;

namespace {

const std::string oneHour = "oculant://awake?for=1h";

// The link holds the holds file has (an unreadable or missing file has none).
std::vector<Hold> linkHolds(const Scratch& scratch) {
    std::vector<Hold> holds;
    try {
        for (const auto& hold : StateStore(scratch.state.path()).load().holds)
            if (hold.source == HoldSource::url)
                holds.push_back(hold);
    } catch (const std::exception&) {
    }
    return holds;
}

bool isOneHour(const Hold& hold) { return hold.expiry && hold.expiry->since(hold.createdAt) == 3600; }

void quit(Subprocess& app) {
    app.signal(SIGTERM);
    const auto exit = app.wait(20);
    ASSERT_TRUE(exit.has_value());
    EXPECT_TRUE(WIFEXITED(*exit) && WEXITSTATUS(*exit) == 0);
}

} // namespace

TEST(AppLinks, ALinkBesideARunningCopyIsHandedOverAndHolds) {
    Scratch f;
    Subprocess app(bundleProgram("OculantApp"), {}, f.environment);
    ASSERT_TRUE(waitFor([&] { return f.status().has_value(); }, 20)) << app.standardError();

    const auto second = runProcess(bundleProgram("OculantApp"), {oneHour}, f.environment, 20);
    EXPECT_EQ(second.exitStatus, 0) << second.standardError;
    ASSERT_TRUE(waitFor([&] { return linkHolds(f).size() == 1; }, 20)) << app.standardError();
    EXPECT_TRUE(isOneHour(linkHolds(f)[0]));
    quit(app);
}

// Connections to the activation socket that send nothing do not keep a link from being handed
// over to the running copy.
TEST(AppLinks, ManyIdleConnectionsDoNotStopALink) {
    Scratch f;
    Subprocess app(bundleProgram("OculantApp"), {}, f.environment);
    ASSERT_TRUE(waitFor([&] { return f.status().has_value(); }, 20)) << app.standardError();

    const auto socket = f.endpoint.directory() / "activation.sock";
    std::vector<FileDescriptor> idle;
    while (idle.size() < 100) {
        FileDescriptor client(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
        sockaddr_un address{.sun_family = AF_UNIX, .sun_path = {}};
        socket.string().copy(address.sun_path, sizeof address.sun_path - 1);
        ASSERT_EQ(::connect(client.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
        idle.push_back(std::move(client));
    }
    const auto second = runProcess(bundleProgram("OculantApp"), {oneHour}, f.environment, 20);
    EXPECT_EQ(second.exitStatus, 0) << second.standardError;
    ASSERT_TRUE(waitFor([&] { return linkHolds(f).size() == 1; }, 20)) << app.standardError();
    quit(app);
}

// A cleaner of /tmp removes the socket folder, or only the activation socket in it, while the
// copy runs: both sockets are made again, and a link given afterwards is handed over and holds.
TEST(AppLinks, ALinkIsHandedOverAfterTheSocketFolderWasCleanedUp) {
    const struct {
        const char* name;
        std::function<void(const SocketEndpoint&)> remove;
    } cases[] = {
        {"the whole folder",
         [](const SocketEndpoint& e) {
             // As a cleaner of /tmp does it: the sockets, then the folder.
             std::filesystem::remove(e.directory() / "activation.sock");
             std::filesystem::remove(e.path());
             ::rmdir(e.directory().c_str());
         }},
        {"the activation socket alone",
         [](const SocketEndpoint& e) { std::filesystem::remove(e.directory() / "activation.sock"); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Scratch f;
        Subprocess app(bundleProgram("OculantApp"), {}, f.environment);
        ASSERT_TRUE(waitFor([&] { return f.status().has_value(); }, 20)) << app.standardError();
        ASSERT_TRUE(std::filesystem::exists(f.endpoint.directory() / "activation.sock"));

        c.remove(f.endpoint);
        ASSERT_TRUE(waitFor(
            [&] {
                return f.status().has_value() && std::filesystem::exists(f.endpoint.directory() / "activation.sock");
            },
            10))
            << app.standardError();
        const auto second = runProcess(bundleProgram("OculantApp"), {oneHour}, f.environment, 20);
        EXPECT_EQ(second.exitStatus, 0) << second.standardError;
        ASSERT_TRUE(waitFor([&] { return linkHolds(f).size() == 1; }, 20)) << app.standardError();
        quit(app);
    }
}

// A link the running copy cannot be given (the channel carries one line) is refused in words,
// not reported as a failed start; the running copy gets nothing.
TEST(AppLinks, ALinkThatCannotBeHandedOverIsRefused) {
    Scratch f;
    Subprocess app(bundleProgram("OculantApp"), {}, f.environment);
    ASSERT_TRUE(waitFor([&] { return f.status().has_value(); }, 20)) << app.standardError();

    const std::vector<std::pair<std::string, std::string>> cases{
        {"oculant://awake?for=1h\nsettings", "Oculant refused the link. It has a line break.\n"},
        {"oculant://awake?for=1h&x=" + std::string(8200, 'a'), "Oculant refused the link. It is longer than 8187 bytes.\n"},
    };
    for (const auto& [link, text] : cases) {
        const auto second = runProcess(bundleProgram("OculantApp"), {link}, f.environment, 20);
        EXPECT_EQ(second.exitStatus, 1);
        EXPECT_NE(second.standardError.find(text), std::string::npos) << second.standardError;
        EXPECT_EQ(second.standardError.find("already running"), std::string::npos) << second.standardError;
    }
    // A good link beside a refused one is still handed over.
    const auto mixed = runProcess(bundleProgram("OculantApp"), {"oculant://stop\r", oneHour}, f.environment, 20);
    EXPECT_EQ(mixed.exitStatus, 1);
    EXPECT_NE(mixed.standardError.find("Oculant refused the link. It has a line break.\n"), std::string::npos)
        << mixed.standardError;
    ASSERT_TRUE(waitFor([&] { return linkHolds(f).size() == 1; }, 20)) << app.standardError();
    quit(app);
}

TEST(AppLinks, WithLinksTurnedOffNothingStarts) {
    Scratch f;
    writeFile(f.state.path() / "settings.json", R"({"urlAutomation": false})");
    Subprocess app(bundleProgram("OculantApp"), {}, f.environment);
    ASSERT_TRUE(waitFor([&] { return f.status().has_value(); }, 20)) << app.standardError();

    const auto second = runProcess(bundleProgram("OculantApp"), {oneHour}, f.environment, 20);
    EXPECT_EQ(second.exitStatus, 0) << second.standardError;
    // The link was taken on the main thread before this request, which comes after it.
    const auto status = f.status();
    ASSERT_TRUE(status && status->snapshot);
    EXPECT_TRUE(status->snapshot->holds.empty());
    EXPECT_TRUE(linkHolds(f).empty());
    quit(app);
}

TEST(AppLinks, ALinkWithTheApplicationStoppedStartsItAndTheHold) {
    Scratch f;
    Subprocess app(bundleProgram("OculantApp"), {oneHour}, f.environment);
    ASSERT_TRUE(waitFor([&] { return linkHolds(f).size() == 1; }, 20)) << app.standardError();
    EXPECT_TRUE(isOneHour(linkHolds(f)[0]));
    const auto status = f.status();
    ASSERT_TRUE(status.has_value());
    EXPECT_EQ(status->appPID, app.pid());
    quit(app);
}

// "--" ends the options: the links after it are opened, by the copy the launch starts and by
// the copy that runs.
TEST(AppLinks, LinksAfterTheEndOfOptionsAreOpened) {
    Scratch f;
    Subprocess app(bundleProgram("OculantApp"), {"--", oneHour}, f.environment);
    ASSERT_TRUE(waitFor([&] { return linkHolds(f).size() == 1; }, 20)) << app.standardError();

    const auto second = runProcess(bundleProgram("OculantApp"), {"--settings", "--", oneHour}, f.environment, 20);
    EXPECT_EQ(second.exitStatus, 0) << second.standardError;
    EXPECT_TRUE(waitFor([&] { return linkHolds(f).size() == 2; }, 20)) << app.standardError();
    quit(app);
}

TEST(AppLinks, InstallsTheLinkHandlersDesktopEntry) {
    TempDir data;
    Scratch f(Scratch::Variables{{"XDG_DATA_HOME", data.path().string()}});
    const auto installed = runProcess(bundleProgram("OculantApp"), {"--install-desktop-entry"}, f.environment, 20);
    ASSERT_EQ(installed.exitStatus, 0) << installed.standardError;
    const auto entry = data.path() / "applications" / "com.tarnquill.oculant.desktop";
    EXPECT_EQ(installed.standardOutput, entry.string() + "\n");
    const std::string text = readFile(entry);
    EXPECT_NE(text.find("\nMimeType=x-scheme-handler/oculant;\n"), std::string::npos) << text;
    EXPECT_NE(text.find("\nExec=\"" + std::filesystem::canonical(bundleProgram("OculantApp")).string() + "\" %U\n"), std::string::npos) << text;
    EXPECT_FALSE(f.status().has_value()); // nothing was started
}

#include "OculantControl/Protocol/ControlResponse.h"
#include "OculantControl/Protocol/InputError.h"
#include "OculantControl/Socket/ActivationChannel.h"
#include "OculantControl/Socket/LocalSocketServer.h"
#include "OculantControl/Socket/SocketText.h"
#include "SocketTestSupport.h"
#include "support/SocketServerThread.h"
#include "support/Subprocess.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <optional>
#include <chrono>
#include <functional>
#include <mutex>
#include <string_view>
#include <sys/socket.h>
#include <unistd.h>

using namespace oculant;
using namespace oculant::test;

namespace {

// A served control socket and an activation channel that keeps every line it is handed.
struct ActivationFixture {
    SocketFixtureState state;
    test::SocketServerThread control{state.endpoint, [](const ControlRequest&, LocalSocketServer::Reply reply) {
                                  reply(ControlResponse{});
                              }};
    std::mutex mutex;
    std::vector<std::string> received;
    ActivationChannel::Server server{state.endpoint, [this](const std::string& line) {
                                         std::lock_guard lock(mutex);
                                         received.push_back(line);
                                     }};

    std::vector<std::string> lines() {
        std::lock_guard lock(mutex);
        return received;
    }
};

} // namespace

TEST(ActivationChannel, CarriesTheSettingsRequestAndLinksInOrder) {
    ActivationFixture f;
    auto& s = f.state;

    const std::string longLink = "oculant://awake?for=1h&label=" + std::string(7000, 'a');
    EXPECT_TRUE(ActivationChannel::send(s.endpoint, ActivationChannel::openURLRequest("oculant://awake?for=1h")));
    EXPECT_TRUE(ActivationChannel::send(s.endpoint, ActivationChannel::openURLRequest(longLink)));
    EXPECT_TRUE(ActivationChannel::send(s.endpoint, ActivationChannel::showSettings));
    // Anything else is not acknowledged, and a line that cannot be one line is never sent.
    EXPECT_ANY_THROW(ActivationChannel::send(s.endpoint, "quit"));
    EXPECT_THROW(ActivationChannel::send(s.endpoint, ActivationChannel::openURLRequest("oculant://stop\nsettings")),
                 InputError);
    EXPECT_THROW(ActivationChannel::send(s.endpoint, ActivationChannel::openURLRequest(std::string(8200, 'a'))),
                 InputError);

    const auto received = f.lines();
    ASSERT_EQ(received.size(), 3u);
    EXPECT_EQ(ActivationChannel::openedURL(received[0]), "oculant://awake?for=1h");
    EXPECT_EQ(ActivationChannel::openedURL(received[1]), longLink);
    EXPECT_EQ(received[2], ActivationChannel::showSettings);
    EXPECT_EQ(ActivationChannel::openedURL(received[2]), std::nullopt);
}

// Idle connections (nothing sent, never closed) do not keep a link from being handed over:
// beyond the slots a new connection waits in the queue, and takes the place of one that has sent
// nothing for a second.
TEST(ActivationChannel, ManyIdleConnectionsDoNotStopALink) {
    ActivationFixture f;
    auto& s = f.state;

    const auto socket = ActivationChannel::path(s.endpoint.directory());
    std::vector<FileDescriptor> idle;
    for (int count = 0; count < 100; ++count) {
        idle.emplace_back(test::connectTo(socket));
        ASSERT_TRUE(idle.back().valid()) << count;
    }
    EXPECT_TRUE(ActivationChannel::send(s.endpoint, ActivationChannel::openURLRequest("oculant://awake?for=1h")));
    EXPECT_TRUE(ActivationChannel::send(s.endpoint, ActivationChannel::showSettings));

    EXPECT_EQ(f.lines(), (std::vector<std::string>{"open oculant://awake?for=1h", "settings"}));
}

// A connection that has just come keeps its slot: a newcomer beyond the slots waits until the
// first idle one has sent nothing for the give-way time, and that one is told the copy is too
// busy rather than closed without a word.
TEST(ActivationChannel, OnlyALongIdleConnectionGivesWay) {
    SocketFixtureState s;
    test::SocketServerThread control(s.endpoint, [](const ControlRequest&, LocalSocketServer::Reply reply) {
        reply(ControlResponse{});
    });
    std::atomic<int> received{0};
    ActivationChannel::Server server(s.endpoint, [&](const std::string&) { ++received; },
                                     {.ioTimeout = 3, .maximumConnections = 2, .giveWayAfter = 0.3});
    const auto socket = ActivationChannel::path(s.endpoint.directory());
    const FileDescriptor first(test::connectTo(socket));
    const FileDescriptor second(test::connectTo(socket));
    ASSERT_TRUE(first.valid() && second.valid());

    const auto started = std::chrono::steady_clock::now();
    EXPECT_TRUE(ActivationChannel::send(s.endpoint, ActivationChannel::showSettings));
    EXPECT_GE(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(250));
    EXPECT_EQ(received, 1);

    char reply[128] = {};
    EXPECT_EQ(::recv(first.get(), reply, sizeof reply - 1, 0),
              static_cast<ssize_t>(std::string_view(SocketText::busy).size() + 1));
    EXPECT_EQ(std::string(reply), std::string(SocketText::busy) + "\n");
    EXPECT_EQ(::recv(second.get(), reply, sizeof reply, MSG_DONTWAIT), -1); // still waiting for its line
}

// A connection gets the deadline for its line that a control connection gets; one that sends no
// line, or too long a line, is closed without an acknowledgement and nothing is carried out.
TEST(ActivationChannel, ALineMustComeWholeAndInTime) {
    SocketFixtureState s;
    test::SocketServerThread control(s.endpoint, [](const ControlRequest&, LocalSocketServer::Reply reply) {
        reply(ControlResponse{});
    });
    std::atomic<int> received{0};
    ActivationChannel::Server server(
        s.endpoint, [&](const std::string&) { ++received; }, {.ioTimeout = 0.2, .maximumConnections = 64});
    const auto socket = ActivationChannel::path(s.endpoint.directory());

    // Nothing sent: closed at the deadline (the read sees the end, not its own 2 s time-out).
    const FileDescriptor silent(test::connectTo(socket));
    char byte = 0;
    EXPECT_EQ(::recv(silent.get(), &byte, 1, 0), 0);
    // A line one byte too long, and a line without its line feed.
    EXPECT_EQ(test::exchange(socket, "open " + std::string(ActivationChannel::maximumLineBytes - 4, 'a') + "\n"), "");
    EXPECT_EQ(test::exchange(socket, "settings"), "");
    // The longest line is served.
    EXPECT_EQ(test::exchange(socket, "open " + std::string(ActivationChannel::maximumLineBytes - 5, 'a') + "\n"),
              "ok\n");
    EXPECT_EQ(received, 1);
}

// A cleaner of /tmp removes the activation socket, or the whole socket folder: it is made again,
// as the control socket is, and requests are carried again.
TEST(ActivationChannel, ARemovedSocketIsMadeAgain) {
    const struct {
        const char* name;
        std::function<void(const SocketEndpoint&)> remove;
    } cases[] = {
        {"activation socket removed",
         [](const SocketEndpoint& e) { std::filesystem::remove(ActivationChannel::path(e.directory())); }},
        {"socket folder removed",
         [](const SocketEndpoint& e) {
             // As a cleaner of /tmp does it: the sockets, then the folder. The servers may put
             // their sockets back in between, and then the folder stays.
             std::filesystem::remove(ActivationChannel::path(e.directory()));
             std::filesystem::remove(e.path());
             ::rmdir(e.directory().c_str());
         }},
        {"socket folder moved away",
         [](const SocketEndpoint& e) {
             std::filesystem::rename(e.directory(), e.directory().string() + "-moved");
             std::filesystem::remove_all(e.directory().string() + "-moved");
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ActivationFixture f;
        auto& s = f.state;
        ASSERT_TRUE(ActivationChannel::send(s.endpoint, ActivationChannel::showSettings));
        c.remove(s.endpoint);
        EXPECT_TRUE(test::waitFor(
            [&] {
                try {
                    return ActivationChannel::send(s.endpoint, ActivationChannel::openURLRequest("oculant://stop"));
                } catch (const std::exception&) {
                    return false;
                }
            },
            2));
        EXPECT_EQ(test::modeOf(ActivationChannel::path(s.endpoint.directory())), 0600u);
        EXPECT_EQ(f.lines(), (std::vector<std::string>{"settings", "open oculant://stop"}));
        // A second removal is noticed as well.
        std::filesystem::remove(ActivationChannel::path(s.endpoint.directory()));
        EXPECT_TRUE(test::waitFor(
            [&] { return std::filesystem::exists(ActivationChannel::path(s.endpoint.directory())); }, 2));
    }
}

TEST(ActivationChannel, SaysWhyALinkCannotBeHandedOver) {
    EXPECT_EQ(ActivationChannel::linkRefusal("oculant://awake?for=1h"), std::nullopt);
    EXPECT_EQ(ActivationChannel::linkRefusal("oculant://stop\nsettings"), "It has a line break.");
    EXPECT_EQ(ActivationChannel::linkRefusal("oculant://stop\r"), "It has a line break.");
    const std::string longest(ActivationChannel::maximumLineBytes - ActivationChannel::openURLPrefix.size(), 'a');
    EXPECT_EQ(ActivationChannel::linkRefusal(longest), std::nullopt);
    EXPECT_EQ(ActivationChannel::linkRefusal(longest + "a"), "It is longer than 8187 bytes.");
}

// The socket folder is swapped at once for a file of the same name, so that no other folder of
// the user's can be used: the activation socket cannot be made again, which its owner is told,
// and it is tried again until it is made, soon after the file has gone.
TEST(ActivationChannel, ASocketThatCouldNotBeMadeAgainIsTriedAgainUntilItIs) {
    SocketFixtureState s;
    std::mutex mutex;
    std::condition_variable reported;
    std::vector<std::optional<std::string>> reports;
    ActivationChannel::Server server(
        s.endpoint, [](const std::string&) {},
        {.rebindReport = [&](const std::optional<std::string>& failure) {
            std::lock_guard lock(mutex);
            reports.push_back(failure);
            reported.notify_all();
        }});
    const auto uid = ::getuid();
    const auto shared = s.endpoint.sharedDirectory(uid);
    ASSERT_EQ(s.endpoint.directory(), shared);
    const auto obstacle = shared.string() + "-obstacle";
    test::writeFile(obstacle, "not a folder");
    ASSERT_EQ(::renameat2(AT_FDCWD, shared.c_str(), AT_FDCWD, obstacle.c_str(), RENAME_EXCHANGE), 0)
        << std::strerror(errno);
    std::filesystem::remove_all(obstacle); // the folder with the old socket

    const std::string refused = "Control directory must be owned by this user (" + std::to_string(uid) +
                                ") with permissions 0700: " + shared.string() + " is not a folder, and " +
                                s.endpoint.runtimeFolder(uid).string() + " does not exist.";
    {
        std::unique_lock lock(mutex);
        ASSERT_TRUE(reported.wait_for(lock, std::chrono::seconds(2), [&] { return !reports.empty(); }));
        EXPECT_EQ(reports, (std::vector<std::optional<std::string>>{refused}));
    }
    std::filesystem::remove(shared);
    EXPECT_TRUE(test::waitFor(
        [&] {
            try {
                return ActivationChannel::send(s.endpoint, ActivationChannel::showSettings);
            } catch (const std::exception&) {
                return false;
            }
        },
        2));
    std::lock_guard lock(mutex);
    EXPECT_EQ(reports, (std::vector<std::optional<std::string>>{refused, std::nullopt}));
}

#include "OculantControl/Protocol/AppConnectionUnavailable.h"
#include "OculantControl/Protocol/InputError.h"
#include "OculantControl/Protocol/WireJSON.h"
#include "OculantControl/Socket/LineFraming.h"
#include "OculantControl/Socket/LocalSocketClient.h"
#include "OculantControl/Socket/LocalSocketServer.h"
#include "OculantControl/Socket/SocketError.h"
#include "SocketTestSupport.h"
#include "support/SocketServerThread.h"
#include "support/Subprocess.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <fcntl.h>
#include <functional>
#include <future>
#include <map>
#include <gtest/gtest.h>
#include <mutex>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace oculant;
using test::SocketFixtureState;

namespace {

// Answers every request with ok and the label it got, counting calls.
struct EchoHandler {
    std::shared_ptr<std::atomic<int>> calls = std::make_shared<std::atomic<int>>(0);
    ControlResponse operator()(const ControlRequest& request) const {
        ++*calls;
        ControlResponse response;
        response.ok = true;
        response.message = request.label;
        return response;
    }
};

// Holds every reply until released.
struct Gate {
    std::mutex mutex;
    std::condition_variable changed;
    bool open = false;
    int waiting = 0;
    std::vector<std::function<void()>> held;

    void pass(std::function<void()> answer) {
        {
            std::lock_guard lock(mutex);
            ++waiting;
            changed.notify_all();
            if (!open) {
                held.push_back(std::move(answer));
                return;
            }
        }
        answer();
    }
    // A handler that replies with `response` once the gate opens.
    static LocalSocketServer::Handler holding(std::shared_ptr<Gate> gate, ControlResponse response) {
        return [gate, response](const ControlRequest&, LocalSocketServer::Reply reply) {
            gate->pass([reply, response] { reply(response); });
        };
    }
    void waitForWaiting(int count) {
        std::unique_lock lock(mutex);
        changed.wait_for(lock, std::chrono::seconds(2), [&] { return waiting >= count; });
    }
    void release() {
        std::vector<std::function<void()>> answers;
        {
            std::lock_guard lock(mutex);
            open = true;
            answers.swap(held);
        }
        for (auto& answer : answers)
            answer();
    }
};

std::string errorOf(const std::function<void()>& body) {
    try {
        body();
    } catch (const AppConnectionUnavailable& e) {
        return std::string("unavailable:") + e.what();
    } catch (const InputError& e) {
        return std::string("input:") + e.what();
    } catch (const SocketError& e) {
        return std::string("socket:") + e.what();
    } catch (const std::exception& e) {
        return std::string("other:") + e.what();
    }
    return "none";
}

bool lockIsFree(const std::filesystem::path& lockFile) {
    FileDescriptor fd(::open(lockFile.c_str(), O_RDWR | O_CLOEXEC));
    return fd.valid() && ::flock(fd.get(), LOCK_EX | LOCK_NB) == 0;
}

const std::string failurePrefix = R"({"code":"invalidRequest","message":")";
const std::string stoppedBeforeAnswer =
    "other:Oculant stopped before it answered; start Oculant again, then oculant status shows what was done.";
const std::string closedBeforeAnswer =
    "other:Oculant closed the connection before it answered; oculant status shows what was done.";

} // namespace

TEST(LocalSocket, RoundTripAndTearDown) {
    SocketFixtureState s;
    EchoHandler handler;
    test::SocketServerThread server(s.endpoint, handler);

    const auto directory = s.endpoint.directory();
    EXPECT_EQ(test::modeOf(directory), 0700u);
    EXPECT_EQ(test::modeOf(s.endpoint.path()), 0600u);
    EXPECT_EQ(test::modeOf(s.endpoint.stateDirectory), 0700u);
    EXPECT_FALSE(lockIsFree(s.endpoint.stateDirectory / "app.lock"));

    const auto reply = LocalSocketClient::send({.action = ControlAction::start, .label = "x/y"}, s.endpoint);
    EXPECT_TRUE(reply.ok);
    EXPECT_EQ(reply.message, "x/y");

    // Two lines on one connection: one reply, then the connection closes.
    EXPECT_EQ(test::exchange(s.endpoint.path(),
                             "{\"action\":\"status\",\"label\":\"a\"}\n{\"action\":\"status\"}\n"),
              "{\"message\":\"a\",\"ok\":true}\n");
    EXPECT_EQ(*handler.calls, 2);

    server.stop();
    EXPECT_FALSE(std::filesystem::exists(s.endpoint.path()));
    EXPECT_FALSE(std::filesystem::exists(directory));
    EXPECT_TRUE(std::filesystem::exists(s.endpoint.stateDirectory / "app.lock"));
    EXPECT_TRUE(lockIsFree(s.endpoint.stateDirectory / "app.lock"));
    server.stop(); // a second stop does nothing

    // A new server for the same state directory starts once the lock is released.
    test::SocketServerThread again(s.endpoint, handler);
    EXPECT_TRUE(LocalSocketClient::send({}, s.endpoint).ok);
}

TEST(LocalSocket, SecondServerOnTheSameStateDirectoryIsRefused) {
    SocketFixtureState s;
    test::SocketServerThread first(s.endpoint, EchoHandler{});
    EXPECT_EQ(errorOf([&] { test::SocketServerThread second(s.endpoint, EchoHandler{}); }),
              "input:Oculant is already running for this state directory.");
    // The first one's socket is undisturbed.
    EXPECT_TRUE(LocalSocketClient::send({}, s.endpoint).ok);
}

TEST(LocalSocket, StartChecksTheLockFile) {
    {
        SocketFixtureState s;
        std::filesystem::create_directories(s.endpoint.stateDirectory);
        std::filesystem::create_symlink(s.state.path() / "elsewhere", s.endpoint.stateDirectory / "app.lock");
        // A link is no lock file: it is set aside beside it, never followed, and the start goes on.
        EXPECT_EQ(errorOf([&] { test::SocketServerThread server(s.endpoint, EchoHandler{}); }), "none");
        EXPECT_FALSE(std::filesystem::exists(s.state.path() / "elsewhere"));
        EXPECT_TRUE(std::filesystem::is_regular_file(
            std::filesystem::symlink_status(s.endpoint.stateDirectory / "app.lock")));
        int aside = 0;
        for (const auto& entry : std::filesystem::directory_iterator(s.endpoint.stateDirectory))
            aside += entry.path().filename().string().starts_with("app.lock.set-aside-") &&
                     std::filesystem::is_symlink(entry.path());
        EXPECT_EQ(aside, 1);
    }
}

namespace {

// Something other than this user's private directory at the shared socket path.
struct SharedPathEntry {
    const char* name;
    // What the refusal says of the entry.
    const char* problem;
    bool needsRoot;
    std::function<void(const std::filesystem::path& path, const std::filesystem::path& linkTarget)> make;
};

const SharedPathEntry sharedPathEntries[] = {
    {"a folder of this user open to others", "has permissions 0755", false,
     [](const std::filesystem::path& path, const std::filesystem::path&) {
         ASSERT_EQ(::mkdir(path.c_str(), 0700), 0);
         ASSERT_EQ(::chmod(path.c_str(), 0755), 0);
     }},
    {"a link to a private folder", "is a symbolic link", false,
     [](const std::filesystem::path& path, const std::filesystem::path& target) {
         std::filesystem::create_directory_symlink(target, path);
     }},
    {"a file", "is not a folder", false,
     [](const std::filesystem::path& path, const std::filesystem::path&) { test::writeFile(path, "not a directory"); }},
    {"another user's private folder", "belongs to user 65534", true,
     [](const std::filesystem::path& path, const std::filesystem::path&) {
         ASSERT_EQ(::mkdir(path.c_str(), 0700), 0);
         ASSERT_EQ(::chown(path.c_str(), 65534, 65534), 0);
     }},
};

} // namespace

// Without a runtime folder of this user to turn to, both ends refuse the shared path, saying
// which folder is whose, and the lock is given back.
TEST(LocalSocket, ASharedPathNotPrivateIsRefusedWithoutARuntimeFolder) {
    for (const auto& entry : sharedPathEntries) {
        if (entry.needsRoot && ::geteuid() != 0)
            continue;
        SCOPED_TRACE(entry.name);
        SocketFixtureState s;
        test::TempDir target;
        ::chmod(target.path().c_str(), 0700);
        const auto uid = ::getuid();
        const auto shared = s.endpoint.sharedDirectory(uid);
        entry.make(shared, target.path());
        const std::string refused = "input:Control directory must be owned by this user (" + std::to_string(uid) +
                                    ") with permissions 0700: " + shared.string() + " " + entry.problem + ", and " +
                                    s.endpoint.runtimeFolder(uid).string() + " does not exist.";
        EXPECT_EQ(errorOf([&] { test::SocketServerThread server(s.endpoint, EchoHandler{}); }), refused);
        EXPECT_TRUE(lockIsFree(s.endpoint.stateDirectory / "app.lock"));
        // The client refuses to talk through it too, rather than report a missing application.
        EXPECT_EQ(errorOf([&] { LocalSocketClient::send({}, s.endpoint); }), refused);
    }
    // A runtime folder that others can write to, or that is not this user's, is no way out.
    {
        SocketFixtureState s;
        const auto uid = ::getuid();
        ASSERT_EQ(::mkdir(s.endpoint.sharedDirectory(uid).c_str(), 0755), 0);
        ASSERT_EQ(::chmod(s.endpoint.sharedDirectory(uid).c_str(), 0755), 0);
        std::filesystem::create_directories(s.endpoint.runtimeFolder(uid));
        ASSERT_EQ(::chmod(s.endpoint.runtimeFolder(uid).c_str(), 0777), 0);
        EXPECT_EQ(errorOf([&] { test::SocketServerThread server(s.endpoint, EchoHandler{}); }),
                  "input:Control directory must be owned by this user (" + std::to_string(uid) +
                      ") with permissions 0700: " + s.endpoint.sharedDirectory(uid).string() +
                      " has permissions 0755, and " + s.endpoint.runtimeFolder(uid).string() +
                      " has permissions 0777.");
        if (::geteuid() == 0) {
            ASSERT_EQ(::chmod(s.endpoint.runtimeFolder(uid).c_str(), 0700), 0);
            ASSERT_EQ(::chown(s.endpoint.runtimeFolder(uid).c_str(), 65534, 65534), 0);
            EXPECT_EQ(errorOf([&] { LocalSocketClient::send({}, s.endpoint); }),
                      "input:Control directory must be owned by this user (" + std::to_string(uid) +
                          ") with permissions 0700: " + s.endpoint.sharedDirectory(uid).string() +
                          " has permissions 0755, and " + s.endpoint.runtimeFolder(uid).string() +
                          " belongs to user 65534.");
        }
    }
}

// Whatever another user (or a mistake) left at the shared path, the server and the client meet
// in this user's runtime folder, and the entry is left as it was.
TEST(LocalSocket, ASharedPathNotPrivateSendsBothEndsToTheRuntimeFolder) {
    for (const auto& entry : sharedPathEntries) {
        if (entry.needsRoot && ::geteuid() != 0)
            continue;
        SCOPED_TRACE(entry.name);
        SocketFixtureState s;
        test::TempDir target;
        ::chmod(target.path().c_str(), 0700);
        const auto uid = ::getuid();
        const auto shared = s.endpoint.sharedDirectory(uid);
        entry.make(shared, target.path());
        struct stat before {};
        ASSERT_EQ(::lstat(shared.c_str(), &before), 0);
        std::filesystem::create_directories(s.endpoint.runtimeFolder(uid));
        ASSERT_EQ(::chmod(s.endpoint.runtimeFolder(uid).c_str(), 0700), 0);

        test::SocketServerThread server(s.endpoint, EchoHandler{});
        const auto runtime = s.endpoint.runtimeDirectory(uid);
        EXPECT_EQ(s.endpoint.directory(), runtime);
        EXPECT_EQ(test::modeOf(runtime), 0700u);
        EXPECT_EQ(test::modeOf(SocketEndpoint::path(runtime)), 0600u);
        // A client that knows only the state directory finds it.
        EXPECT_EQ(LocalSocketClient::send({.label = "reached"}, SocketEndpoint(s.endpoint.stateDirectory,
                                                                               s.endpoint.roots))
                      .message,
                  "reached");
        EXPECT_TRUE(std::filesystem::is_empty(target.path()));

        server.stop();
        EXPECT_FALSE(std::filesystem::exists(runtime));
        EXPECT_TRUE(std::filesystem::exists(s.endpoint.runtimeFolder(uid)));
        struct stat after {};
        ASSERT_EQ(::lstat(shared.c_str(), &after), 0);
        EXPECT_EQ(after.st_ino, before.st_ino);
        EXPECT_EQ(after.st_uid, before.st_uid);
        EXPECT_EQ(after.st_mode, before.st_mode);
    }
}

// Where the shared path is taken and this user has no runtime folder (su, some ssh and
// container logins), the server and the client meet in the runtime folder the environment
// names when it is private, else in a private folder in the home folder; one that is open to
// others is passed over.
TEST(LocalSocket, WithoutARuntimeFolderBothEndsMeetInAPrivateFolderOfTheUsers) {
    const struct {
        const char* name;
        bool userRuntime;
        mode_t userRuntimeMode;
        bool home;
        bool pickUserRuntime; // else the home folder's
    } cases[] = {
        {"the environment's runtime folder", true, 0700, true, true},
        {"the environment's runtime folder, without a home", true, 0700, false, true},
        {"an open runtime folder of the environment's: the home folder", true, 0755, true, false},
        {"no runtime folder in the environment: the home folder", false, 0700, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SocketFixtureState s;
        test::TempDir roots;
        const auto uid = ::getuid();
        SocketEndpoint endpoint = s.endpoint;
        if (c.userRuntime) {
            endpoint.roots.userRuntime = roots / "xdg";
            ASSERT_EQ(::mkdir((roots / "xdg").c_str(), c.userRuntimeMode), 0);
            ASSERT_EQ(::chmod((roots / "xdg").c_str(), c.userRuntimeMode), 0);
        }
        if (c.home) {
            endpoint.roots.home = roots / "home";
            ASSERT_EQ(::mkdir((roots / "home").c_str(), 0755), 0);
        }
        test::writeFile(endpoint.sharedDirectory(uid), "taken");

        test::SocketServerThread server(endpoint, EchoHandler{});
        const auto expected = c.pickUserRuntime ? *endpoint.userRuntimeDirectory() : *endpoint.homeDirectory(uid);
        EXPECT_EQ(endpoint.directory(), expected);
        EXPECT_EQ(test::modeOf(expected), 0700u);
        EXPECT_EQ(LocalSocketClient::send({.label = "reached"}, SocketEndpoint(endpoint.stateDirectory, endpoint.roots))
                      .message,
                  "reached");
        server.stop();
        EXPECT_FALSE(std::filesystem::exists(expected));
        EXPECT_TRUE(std::filesystem::is_regular_file(endpoint.sharedDirectory(uid)));
    }
    // A home folder too deep for a socket address is no way out: the refusal stands.
    {
        SocketFixtureState s;
        test::TempDir roots;
        SocketEndpoint endpoint = s.endpoint;
        endpoint.roots.home = roots / std::string(80, 'h');
        std::filesystem::create_directories(*endpoint.roots.home);
        test::writeFile(endpoint.sharedDirectory(::getuid()), "taken");
        EXPECT_NE(errorOf([&] { test::SocketServerThread server(endpoint, EchoHandler{}); })
                      .find("is too long a path for a socket"),
                  std::string::npos);
    }
}

// Each bind works its folder out once: when a cleaner of /tmp removes the shared folder while a
// private folder waits in the runtime folder, the socket is made there, where clients now look,
// and tear-down removes what was bound, not whatever the rule names at that moment.
TEST(LocalSocket, ARebindUsesTheFolderWorkedOutThenAndTearDownRemovesOnlyWhatItBound) {
    SocketFixtureState s;
    const auto uid = ::getuid();
    test::SocketServerThread server(s.endpoint, EchoHandler{});
    const auto shared = s.endpoint.sharedDirectory(uid);
    ASSERT_EQ(s.endpoint.directory(), shared);
    std::filesystem::create_directories(s.endpoint.runtimeFolder(uid));
    ASSERT_EQ(::chmod(s.endpoint.runtimeFolder(uid).c_str(), 0700), 0);
    ASSERT_EQ(::mkdir(s.endpoint.runtimeDirectory(uid).c_str(), 0700), 0);

    // The shared folder goes at once: moved out of the way, then removed. Removed entry by entry
    // in place, the server could bind again into it between its socket's removal and its own.
    const auto gone = shared.string() + ".gone";
    std::filesystem::rename(shared, gone);
    std::filesystem::remove_all(gone);
    EXPECT_TRUE(test::waitFor(
        [&] {
            try {
                return LocalSocketClient::send({.label = "moved"}, s.endpoint).message == "moved";
            } catch (const std::exception&) {
                return false;
            }
        },
        2));
    EXPECT_TRUE(std::filesystem::exists(SocketEndpoint::path(s.endpoint.runtimeDirectory(uid))));

    // A private folder of this user's appears at the shared path meanwhile, with a file in it.
    ASSERT_EQ(::mkdir(shared.c_str(), 0700), 0);
    test::writeFile(shared / "keep", "mine");
    server.stop();
    EXPECT_FALSE(std::filesystem::exists(s.endpoint.runtimeDirectory(uid)));
    EXPECT_TRUE(std::filesystem::exists(shared / "keep"));
}

// A request that names its action twice is answered as unreadable and never carried out.
TEST(LocalSocket, ARequestNamingAMemberTwiceIsRefusedUnheard) {
    SocketFixtureState s;
    EchoHandler handler;
    test::SocketServerThread server(s.endpoint, handler);
    EXPECT_EQ(test::exchange(s.endpoint.path(), "{\"action\":\"status\",\"action\":\"stopAll\"}\n"),
              failurePrefix + "Duplicate key \\\"action\\\".\",\"ok\":false}\n");
    EXPECT_EQ(*handler.calls, 0);
}

TEST(LocalSocket, AStaleSocketIsReplaced) {
    SocketFixtureState s;
    {
        // An instance that died: its directory and socket file are still there, nobody listens.
        ASSERT_EQ(::mkdir(s.endpoint.directory().c_str(), 0700), 0);
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const auto address = LineFraming::address(s.endpoint);
        ASSERT_EQ(::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
        ::close(fd);
    }
    EXPECT_EQ(errorOf([&] { LocalSocketClient::send({}, s.endpoint); }),
              "unavailable:Connect to Oculant. Start the app first: Connection refused");
    test::SocketServerThread server(s.endpoint, EchoHandler{});
    EXPECT_TRUE(LocalSocketClient::send({}, s.endpoint).ok);
}

TEST(LocalSocket, BadRequestsGetOneFailureReply) {
    SocketFixtureState s;
    EchoHandler handler;
    test::SocketServerThread server(s.endpoint, handler, {.ioTimeout = 0.2});
    const auto path = s.endpoint.path();

    // A client that sends nothing is answered when the read times out.
    const auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(test::exchange(path, ""),
              failurePrefix + "Read control response: Resource temporarily unavailable\",\"ok\":false}\n");
    EXPECT_GE(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(150));

    // Exactly 64 KiB before the line feed is served; one byte more is refused.
    const auto line = [](std::size_t size) {
        std::string prefix = R"({"action":"status","label":")";
        std::string text = prefix + std::string(size - prefix.size() - 2, 'l') + "\"}";
        return text;
    };
    const auto served = test::exchange(path, line(65'536) + "\n");
    EXPECT_TRUE(served.starts_with("{\"message\":\"lll")) << served.substr(0, 80);
    EXPECT_EQ(test::exchange(path, line(65'537) + "\n"),
              failurePrefix + "Control message exceeds 64 KiB.\",\"ok\":false}\n");

    const auto notJSON = test::exchange(path, "hello\n");
    EXPECT_TRUE(notJSON.starts_with(failurePrefix + "The data isn't valid JSON")) << notJSON;
    EXPECT_EQ(test::exchange(path, "{\"action\":\"sleep\"}\n"),
              failurePrefix + "Unknown control action.\",\"ok\":false}\n");
    EXPECT_EQ(*handler.calls, 1);

    // The server still serves after all that.
    EXPECT_TRUE(LocalSocketClient::send({}, s.endpoint).ok);
}

TEST(LocalSocket, HandlerFailuresBecomeReplies) {
    SocketFixtureState s;
    test::SocketServerThread server(s.endpoint, [](const ControlRequest&) -> ControlResponse {
        throw std::runtime_error("The handler broke.");
    });
    const auto reply = LocalSocketClient::send({}, s.endpoint);
    EXPECT_FALSE(reply.ok);
    EXPECT_EQ(reply.code, "invalidRequest");
    EXPECT_EQ(reply.message, "The handler broke.");
}

TEST(LocalSocket, ConnectionsAreServedConcurrentlyUpToTheBound) {
    SocketFixtureState s;
    auto gate = std::make_shared<Gate>();
    test::SocketServerThread server(s.endpoint,
                                    [gate](const ControlRequest& request, LocalSocketServer::Reply reply) {
                                        const ControlResponse response{.ok = true, .message = request.label};
                                        if (request.label == "slow")
                                            gate->pass([reply, response] { reply(response); });
                                        else
                                            reply(response);
                                    },
                                    {.ioTimeout = 1, .maximumConnections = 2});

    auto slow = std::async(std::launch::async,
                           [&] { return LocalSocketClient::send({.label = "slow"}, s.endpoint); });
    gate->waitForWaiting(1);
    // A slow handler does not hold up the next client: both are in their handlers at once.
    auto slow2 = std::async(std::launch::async,
                            [&] { return LocalSocketClient::send({.label = "slow"}, s.endpoint); });
    gate->waitForWaiting(2);
    // Both slots are taken: the next connection waits in the listener's queue, its request
    // written, and is served once a slot frees, neither closed nor refused.
    const FileDescriptor third(test::connectTo(s.endpoint.path()));
    ASSERT_TRUE(third.valid());
    const std::string thirdLine = WireJSON::encode(ControlRequest{.label = "third"}) + "\n";
    ASSERT_EQ(::send(third.get(), thirdLine.data(), thirdLine.size(), MSG_NOSIGNAL),
              static_cast<ssize_t>(thirdLine.size()));

    gate->release();
    EXPECT_EQ(slow.get().message, "slow");
    EXPECT_EQ(slow2.get().message, "slow");
    EXPECT_EQ(LineFraming::readReply(third.get()), WireJSON::encode(ControlResponse{.ok = true, .message = "third"}));
    // Freed slots serve again.
    EXPECT_TRUE(test::waitFor([&] {
        try {
            return LocalSocketClient::send({.label = "quick"}, s.endpoint).message == "quick";
        } catch (const std::exception&) {
            return false;
        }
    }, 5));
    // Stopping does not cut off a connection already being served.
    gate = nullptr;
}

// Stopping tears the socket down at once; a connection accepted before still gets its answer
// from the loop that goes on serving it.
TEST(LocalSocket, StopLetsAcceptedConnectionsFinish) {
    SocketFixtureState s;
    auto gate = std::make_shared<Gate>();
    test::SocketServerThread server(s.endpoint, Gate::holding(gate, {.ok = true}));
    auto pending = std::async(std::launch::async, [&] { return LocalSocketClient::send({}, s.endpoint); });
    gate->waitForWaiting(1);
    server.stop();
    EXPECT_FALSE(std::filesystem::exists(s.endpoint.directory()));
    EXPECT_TRUE(lockIsFree(s.endpoint.stateDirectory / "app.lock"));
    gate->release();
    EXPECT_TRUE(pending.get().ok);
}

TEST(LocalSocket, ClientWithoutServerCreatesNothing) {
    SocketFixtureState s;
    EXPECT_EQ(errorOf([&] { LocalSocketClient::send({}, s.endpoint); }),
              "unavailable:Connect to Oculant. Start the app first: No such file or directory");
    EXPECT_FALSE(std::filesystem::exists(s.endpoint.directory()));
    EXPECT_FALSE(std::filesystem::exists(s.endpoint.stateDirectory));
}

TEST(LocalSocket, ClientTimeOutIsNotAMissingApplication) {
    SocketFixtureState s;
    auto gate = std::make_shared<Gate>();
    test::SocketServerThread server(s.endpoint, Gate::holding(gate, {.ok = true}));
    EXPECT_EQ(errorOf([&] { LocalSocketClient::send({}, s.endpoint, 0.1); }),
              "other:Oculant didn't answer in time.");
    gate->release();
}

// An application that goes away after taking the connection and before its answer has come
// whole (it quit or crashed), whatever it had read or written by then, or with the connection
// still in its queue: the client says that it stopped before it answered and what to do then,
// where the system's text would only name a reset, and never that no application runs. An
// application that closes the connection so and runs on has not stopped, and the client says
// what happened instead.
TEST(LocalSocketClient, AConnectionClosedBeforeTheAnswerSaysWhetherTheApplicationStopped) {
    struct Case {
        const char* name;
        // What the application does with the connection it takes before closing it; none: it
        // never takes it, and its listener goes away with the connection queued.
        void (*peer)(int connection);
    };
    const Case cases[] = {
        {"reads the request",
         [](int connection) {
             char byte = 0;
             while (::recv(connection, &byte, 1, 0) == 1 && byte != '\n') {
             }
         }},
        {"closes without reading", [](int) {}},
        {"answers in part",
         [](int connection) {
             char byte = 0;
             while (::recv(connection, &byte, 1, 0) == 1 && byte != '\n') {
             }
             [[maybe_unused]] const auto sent = ::send(connection, "{\"ok\":", 6, MSG_NOSIGNAL);
         }},
        {"never takes the connection", nullptr},
    };
    // The application's side: listens, says so through `ready`, then deals with one connection.
    const auto application = [](const SocketEndpoint& endpoint, const Case& c, int ready) {
        const int listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const auto address = LineFraming::address(endpoint);
        if (::bind(listener, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
            ::listen(listener, 4) != 0)
            return false;
        [[maybe_unused]] const auto said = ::write(ready, "r", 1);
        if (!c.peer) {
            pollfd queued{listener, POLLIN, 0};
            const bool came = ::poll(&queued, 1, 5000) == 1;
            ::close(listener);
            return came;
        }
        const int connection = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (connection < 0)
            return false;
        c.peer(connection);
        ::close(connection);
        ::close(listener);
        return true;
    };
    for (const bool ends : {true, false})
        for (const auto& c : cases) {
            SocketFixtureState s;
            ASSERT_EQ(::mkdir(s.endpoint.directory().c_str(), 0700), 0);
            int ready[2];
            ASSERT_EQ(::pipe2(ready, O_CLOEXEC), 0);
            pid_t child = -1;
            std::thread running;
            if (ends) {
                // A process of its own that ends right after closing, as a crash ends it.
                child = ::fork();
                ASSERT_GE(child, 0);
                if (child == 0)
                    ::_exit(application(s.endpoint, c, ready[1]) ? 0 : 1);
            } else {
                running = std::thread([&] { EXPECT_TRUE(application(s.endpoint, c, ready[1])) << c.name; });
            }
            char byte = 0;
            ASSERT_EQ(::read(ready[0], &byte, 1), 1) << c.name;
            EXPECT_EQ(errorOf([&] { LocalSocketClient::send({}, s.endpoint); }),
                      ends ? stoppedBeforeAnswer : closedBeforeAnswer)
                << c.name << (ends ? ", the application ends" : ", the application runs on");
            if (ends) {
                int status = 0;
                ASSERT_EQ(::waitpid(child, &status, 0), child);
                EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << c.name;
            } else {
                running.join();
            }
            ::close(ready[0]);
            ::close(ready[1]);
        }
}

// A handler is told, right before it would act, that the client has closed its connection (it
// gave up waiting): what it asked for is then best left undone. A client that only shut down
// its writing still waits for the answer.
TEST(LocalSocket, AReplyTellsWhetherItsCallerHasGone) {
    SocketFixtureState s;
    std::mutex mutex;
    std::map<std::string, LocalSocketServer::Reply> held;
    test::SocketServerThread server(s.endpoint, [&](const ControlRequest& request, LocalSocketServer::Reply reply) {
        std::lock_guard lock(mutex);
        held.emplace(request.label, std::move(reply));
    });
    const auto heldCount = [&] {
        std::lock_guard lock(mutex);
        return held.size();
    };
    const auto sendRequest = [&](const std::string& label) {
        const int fd = test::connectTo(s.endpoint.path());
        const std::string line = WireJSON::encode(ControlRequest{.label = label}) + "\n";
        EXPECT_EQ(::send(fd, line.data(), line.size(), MSG_NOSIGNAL), static_cast<ssize_t>(line.size()));
        return fd;
    };

    ::close(sendRequest("gone")); // closed before the server even reads the request
    ASSERT_TRUE(test::waitFor([&] { return heldCount() == 1; }, 5));
    const int waiting = sendRequest("waiting");
    const int halfClosed = sendRequest("half-closed");
    ASSERT_EQ(::shutdown(halfClosed, SHUT_WR), 0);
    ASSERT_TRUE(test::waitFor([&] { return heldCount() == 3; }, 5));
    const int goneLater = sendRequest("gone later");
    ASSERT_TRUE(test::waitFor([&] { return heldCount() == 4; }, 5));

    std::lock_guard lock(mutex);
    EXPECT_TRUE(held["gone"].callerGone());
    EXPECT_FALSE(held["waiting"].callerGone());
    EXPECT_FALSE(held["half-closed"].callerGone());
    EXPECT_FALSE(held["gone later"].callerGone());
    ::close(goneLater); // gives up while its request waits
    EXPECT_TRUE(held["gone later"].callerGone());

    // Answering one that has gone is harmless; the others get their answers, and once answered
    // a reply no longer looks at the connection.
    held["gone"]({.ok = true, .message = "gone"});
    held["waiting"]({.ok = true, .message = "waiting"});
    held["half-closed"]({.ok = true, .message = "half-closed"});
    EXPECT_FALSE(held["waiting"].callerGone());
    for (const auto& [fd, label] : {std::pair{waiting, "waiting"}, std::pair{halfClosed, "half-closed"}}) {
        EXPECT_EQ(WireJSON::decode<ControlResponse>(LineFraming::readReply(fd)).message, label);
        ::close(fd);
    }
    EXPECT_FALSE(LocalSocketServer::Reply().callerGone()); // a reply of no server
}

TEST(LocalSocketClient, ReceiveTimeOutsByRequest) {
    using A = ControlAction;
    struct Case {
        ControlRequest request;
        double seconds;
    };
    const Case cases[] = {
        {{.action = A::helperSetup}, 300},
        {{.action = A::helperRemove}, 300},
        {{.action = A::lidPermissionInstall}, 300},
        {{.action = A::lidPermissionRemove, .closedLid = true}, 300},
        {{.action = A::prepareUninstall, .removeLidPermission = true}, 300},
        {{.action = A::prepareUninstall}, 60},
        {{.action = A::prepareUpdate, .closedLid = true}, 60},
        {{.action = A::start, .closedLid = true}, 20},
        {{.action = A::release, .closedLid = true}, 20},
        {{.action = A::status, .closedLid = true}, 20},
        {{.action = A::release}, 10},
        {{.action = A::stopAll}, 10},
        {{.action = A::toggle}, 10},
        {{.action = A::status}, 3},
        {{.action = A::start}, 3},
        {{.action = A::lease}, 3},
        {{.action = A::runner}, 3},
        {{.action = A::renew}, 3},
        {{.action = A::helperStatus}, 3},
        {{.action = A::lidPermissionStatus}, 3},
    };
    for (const auto& c : cases)
        EXPECT_EQ(LocalSocketClient::receiveTimeout(c.request), c.seconds) << rawValue(c.request.action);
    EXPECT_TRUE(LocalSocketClient::usesAdminPrompt(A::lidPermissionInstall));
    EXPECT_FALSE(LocalSocketClient::usesAdminPrompt(A::prepareUninstall));
}

TEST(LocalSocket, RepliesLargerThanARequestReachTheClient) {
    SocketFixtureState s;
    // A reply as large as one carrying a few thousand holds with long labels.
    const std::string large(3 * 1024 * 1024, 'h');
    test::SocketServerThread server(
        s.endpoint, [&](const ControlRequest&) { return ControlResponse{.ok = true, .message = large}; });
    const auto reply = LocalSocketClient::send({}, s.endpoint);
    EXPECT_TRUE(reply.ok);
    EXPECT_EQ(reply.message, large);
}

TEST(LocalSocket, ATricklingClientIsDroppedAtItsDeadline) {
    SocketFixtureState s;
    EchoHandler handler;
    test::SocketServerThread server(s.endpoint, handler, {.ioTimeout = 0.4, .maximumConnections = 1});

    // One byte of a request every 100 ms, each well within the time-out, never a line feed.
    const int fd = test::connectTo(s.endpoint.path());
    ASSERT_GE(fd, 0);
    const auto started = std::chrono::steady_clock::now();
    std::string reply;
    while (std::chrono::steady_clock::now() - started < std::chrono::seconds(3)) {
        ::send(fd, "{", 1, MSG_NOSIGNAL);
        pollfd readable{fd, POLLIN, 0};
        if (::poll(&readable, 1, 100) > 0) {
            char buffer[512];
            ssize_t n;
            while ((n = ::recv(fd, buffer, sizeof buffer, 0)) > 0)
                reply.append(buffer, static_cast<std::size_t>(n));
            break;
        }
    }
    const auto elapsed = std::chrono::steady_clock::now() - started;
    ::close(fd);
    EXPECT_EQ(reply,
              failurePrefix + "Read control response: Resource temporarily unavailable\",\"ok\":false}\n");
    EXPECT_GE(elapsed, std::chrono::milliseconds(350));
    EXPECT_LT(elapsed, std::chrono::milliseconds(1500));
    // Its slot is free again.
    EXPECT_TRUE(test::waitFor(
        [&] {
            try {
                return LocalSocketClient::send({.label = "next"}, s.endpoint).message == "next";
            } catch (const std::exception&) {
                return false;
            }
        },
        2));
    EXPECT_EQ(*handler.calls, 1);
}

TEST(LocalSocket, AListenerThatTakesNoConnectionIsNotAMissingApplication) {
    SocketFixtureState s;
    // A frozen application: its socket is there but nobody accepts, and its queue is full.
    ASSERT_EQ(::mkdir(s.endpoint.directory().c_str(), 0700), 0);
    FileDescriptor listener(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    const auto address = LineFraming::address(s.endpoint);
    ASSERT_EQ(::bind(listener.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(listener.get(), 0), 0);
    std::vector<FileDescriptor> queued;
    for (int attempt = 0; attempt < 8; ++attempt) {
        FileDescriptor client(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
        if (::connect(client.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0)
            break;
        queued.push_back(std::move(client));
    }
    ASSERT_FALSE(queued.empty());

    const auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(errorOf([&] { LocalSocketClient::send({}, s.endpoint, 1, 0.2); }),
              "other:Oculant is running but not answering.");
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(1));
}

TEST(LocalSocket, ARemovedSocketIsMadeAgain) {
    struct Case {
        const char* name;
        std::function<void(const SocketEndpoint&)> remove;
    };
    const Case cases[] = {
        {"socket file removed", [](const SocketEndpoint& e) { std::filesystem::remove(e.path()); }},
        {"socket directory removed",
         [](const SocketEndpoint& e) {
             // As a cleaner of /tmp does it: the socket, then the directory. The server may put
             // its socket back in between, and then the directory stays.
             std::filesystem::remove(e.path());
             ::rmdir(e.directory().c_str());
         }},
        {"socket directory moved away",
         [](const SocketEndpoint& e) {
             std::filesystem::rename(e.directory(), e.directory().string() + "-moved");
             std::filesystem::remove_all(e.directory().string() + "-moved");
         }},
        {"socket file replaced by another file",
         [](const SocketEndpoint& e) {
             test::writeFile(e.directory() / "other", "not a socket");
             std::filesystem::rename(e.directory() / "other", e.path());
         }},
    };
    for (const auto& c : cases) {
        SocketFixtureState s;
        test::SocketServerThread server(s.endpoint, EchoHandler{});
        ASSERT_TRUE(LocalSocketClient::send({}, s.endpoint).ok) << c.name;
        c.remove(s.endpoint);
        EXPECT_TRUE(test::waitFor(
            [&] {
                try {
                    return LocalSocketClient::send({.label = "again"}, s.endpoint).message == "again";
                } catch (const std::exception&) {
                    return false;
                }
            },
            2))
            << c.name;
        EXPECT_EQ(test::modeOf(s.endpoint.directory()), 0700u) << c.name;
        EXPECT_EQ(test::modeOf(s.endpoint.path()), 0600u) << c.name;
        // A second removal is noticed as well.
        std::filesystem::remove(s.endpoint.path());
        EXPECT_TRUE(test::waitFor([&] { return std::filesystem::exists(s.endpoint.path()); }, 2)) << c.name;

        server.stop();
        EXPECT_FALSE(std::filesystem::exists(s.endpoint.directory())) << c.name;
    }
}

// A copy whose lock file went away (removed alone or with the whole state directory) still
// serves: a new start is refused and leaves its socket to it.
TEST(LocalSocket, AStartBesideALiveCopyWhoseLockFileWentAwayIsRefused) {
    const struct {
        const char* name;
        std::function<void(const SocketEndpoint&)> remove;
    } cases[] = {
        {"app.lock removed", [](const SocketEndpoint& e) { std::filesystem::remove(e.stateDirectory / "app.lock"); }},
        {"state directory removed", [](const SocketEndpoint& e) { std::filesystem::remove_all(e.stateDirectory); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SocketFixtureState s;
        EchoHandler first;
        test::SocketServerThread server(s.endpoint, first);
        c.remove(s.endpoint);

        EXPECT_EQ(errorOf([&] { test::SocketServerThread second(s.endpoint, EchoHandler{}); }),
                  "input:Oculant is already running for this state directory.");
        // The refused start holds no lock, and the first copy answers on its own socket.
        EXPECT_TRUE(lockIsFree(s.endpoint.stateDirectory / "app.lock"));
        EXPECT_EQ(LocalSocketClient::send({.label = "first"}, s.endpoint).message, "first");
        EXPECT_EQ(*first.calls, 1);
    }
}

// When a live process serves the socket's path (it took the path while this server's socket
// was gone), the server looks, leaves it there, and leaves it there on stopping too.
TEST(LocalSocket, AServerLeavesItsPathToALiveProcessThatServesIt) {
    SocketFixtureState s;
    test::SocketServerThread server(s.endpoint, EchoHandler{});

    // Another live listener, bound beside the socket and moved over it.
    const auto beside = s.endpoint.directory() / "other.sock";
    FileDescriptor other(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    const auto address = LineFraming::address(beside.string());
    ASSERT_EQ(::bind(other.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(other.get(), 4), 0);
    struct stat ours {};
    ASSERT_EQ(::lstat(beside.c_str(), &ours), 0);
    std::filesystem::rename(beside, s.endpoint.path());

    // The server's look is a connection that closes without a request.
    pollfd pending{.fd = other.get(), .events = POLLIN, .revents = 0};
    ASSERT_EQ(::poll(&pending, 1, 2000), 1) << "the server never looked";
    FileDescriptor look(::accept4(other.get(), nullptr, nullptr, SOCK_CLOEXEC));
    ASSERT_TRUE(look.valid());
    char byte = 0;
    EXPECT_EQ(::recv(look.get(), &byte, 1, 0), 0);

    const auto stillOurs = [&] {
        struct stat now {};
        return ::lstat(s.endpoint.path().c_str(), &now) == 0 && now.st_ino == ours.st_ino &&
               now.st_dev == ours.st_dev;
    };
    EXPECT_TRUE(stillOurs());
    server.stop();
    EXPECT_TRUE(stillOurs());
    EXPECT_TRUE(std::filesystem::exists(s.endpoint.directory()));
}

TEST(LocalSocket, TheLockFileIsPrivateWhateverTheUmask) {
    const mode_t previous = ::umask(0277);
    struct RestoreUmask {
        mode_t mode;
        ~RestoreUmask() { ::umask(mode); }
    } restore{previous};

    SocketFixtureState s;
    const auto lock = s.endpoint.stateDirectory / "app.lock";
    {
        test::SocketServerThread server(s.endpoint, EchoHandler{});
        EXPECT_EQ(test::modeOf(lock), 0600u);
    }
    // A lock file left with another mode by an earlier start gets its mode back.
    for (const mode_t mode : {0400u, 0644u, 0000u}) {
        ASSERT_EQ(::chmod(lock.c_str(), mode), 0);
        test::SocketServerThread server(s.endpoint, EchoHandler{});
        EXPECT_EQ(test::modeOf(lock), 0600u) << std::oct << mode;
        EXPECT_TRUE(LocalSocketClient::send({}, s.endpoint).ok);
    }
    // Another user's file is not changed: it is set aside as it is, and a lock file of this
    // user's takes its place.
    if (::geteuid() == 0) {
        ASSERT_EQ(::chown(lock.c_str(), 65534, 65534), 0);
        ASSERT_EQ(::chmod(lock.c_str(), 0640), 0);
        test::SocketServerThread server(s.endpoint, EchoHandler{});
        EXPECT_EQ(test::modeOf(lock), 0600u);
        int aside = 0;
        for (const auto& entry : std::filesystem::directory_iterator(s.endpoint.stateDirectory)) {
            if (!entry.path().filename().string().starts_with("app.lock.set-aside-"))
                continue;
            ++aside;
            EXPECT_EQ(test::modeOf(entry.path()), 0640u);
        }
        EXPECT_EQ(aside, 1);
    }
}

namespace {

// A client's end that never blocks, for a test that drives the server on its own thread.
FileDescriptor connectWithoutWaiting(const SocketEndpoint& endpoint, const std::string& line) {
    FileDescriptor fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    const auto address = LineFraming::address(endpoint);
    EXPECT_EQ(::connect(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    EXPECT_EQ(::send(fd.get(), line.data(), line.size(), MSG_NOSIGNAL), static_cast<ssize_t>(line.size()));
    return fd;
}

// What a client has received by now without waiting, and "<closed>" when the server has closed
// its end.
std::string receivedSoFar(const FileDescriptor& client) {
    std::string bytes;
    char buffer[512];
    while (true) {
        const ssize_t count = ::recv(client.get(), buffer, sizeof buffer, MSG_DONTWAIT);
        if (count > 0) {
            bytes.append(buffer, static_cast<std::size_t>(count));
            continue;
        }
        if (count == 0 || errno != EAGAIN)
            bytes += "<closed>";
        return bytes;
    }
}

// Waits up to a second for the descriptor to be readable.
bool readable(int fd, int milliseconds = 1000) {
    pollfd ready{fd, POLLIN, 0};
    return ::poll(&ready, 1, milliseconds) == 1;
}

} // namespace

// The server as its owner's event loop drives it, all on one thread: the descriptor says when
// there is something to do, one `serve()` answers a request whose answer is ready at once, a
// request waiting for its answer keeps the loop quiet and has no deadline, and an answer given
// later that cannot go out in one write wakes the loop, which then keeps its write deadline.
TEST(LocalSocket, OneThreadDrivesTheServer) {
    SocketFixtureState s;
    std::vector<LocalSocketServer::Reply> held;
    const auto mainThread = std::this_thread::get_id();
    int elsewhere = 0;
    LocalSocketServer server(
        s.endpoint,
        [&](const ControlRequest& request, LocalSocketServer::Reply reply) {
            if (std::this_thread::get_id() != mainThread)
                ++elsewhere;
            if (request.label == "later")
                held.push_back(std::move(reply));
            else
                reply({.ok = true, .message = request.label});
        },
        {.replyStall = 1});
    EXPECT_FALSE(readable(server.descriptor(), 0));
    EXPECT_EQ(server.nextDeadline(), std::nullopt);

    // Answered at once: the whole reply is there after the one turn that read the request.
    const auto now = connectWithoutWaiting(s.endpoint, WireJSON::encode(ControlRequest{.label = "now"}) + "\n");
    ASSERT_TRUE(readable(server.descriptor()));
    server.serve();
    EXPECT_EQ(LineFraming::readReply(now.get()), WireJSON::encode(ControlResponse{.ok = true, .message = "now"}));
    EXPECT_EQ(server.nextDeadline(), std::nullopt);

    // Waiting for its answer: out of the loop's way, without a deadline.
    const auto later = connectWithoutWaiting(s.endpoint, WireJSON::encode(ControlRequest{.label = "later"}) + "\n");
    ASSERT_TRUE(readable(server.descriptor()));
    server.serve();
    ASSERT_EQ(held.size(), 1u);
    EXPECT_FALSE(readable(server.descriptor(), 0));
    EXPECT_EQ(server.nextDeadline(), std::nullopt);

    // Answered between turns with more than the connection takes at once.
    const std::string large(4 * 1024 * 1024, 'l');
    const auto before = std::chrono::steady_clock::now();
    held[0]({.ok = true, .message = large});
    EXPECT_TRUE(readable(server.descriptor(), 0));
    server.serve();
    const auto deadline = server.nextDeadline();
    ASSERT_TRUE(deadline.has_value());
    EXPECT_GE(*deadline, before + std::chrono::seconds(1)); // the reply's next progress is due
    std::string received;
    char buffer[65536];
    while (true) {
        pollfd ready[] = {{later.get(), POLLIN, 0}, {server.descriptor(), POLLIN, 0}};
        ASSERT_GT(::poll(ready, 2, 1000), 0);
        if (ready[1].revents)
            server.serve();
        if (!ready[0].revents)
            continue;
        const ssize_t count = ::recv(later.get(), buffer, sizeof buffer, 0);
        if (count == 0)
            break;
        if (count > 0)
            received.append(buffer, static_cast<std::size_t>(count));
    }
    EXPECT_EQ(received, WireJSON::encode(ControlResponse{.ok = true, .message = large}) + "\n");
    EXPECT_EQ(server.nextDeadline(), std::nullopt);
    EXPECT_EQ(elsewhere, 0);
}

// When every slot is taken, a new connection waits in the listener's queue, the server's
// descriptor quiet meanwhile: a connection that has just come and not sent its line yet keeps
// its slot. Only one that has sent no whole line for a second gives way, the first of those to
// have come, and it is told the server is too busy; the others keep their slots until their read
// deadline, when they are told their time is up. All on the server's own clock.
TEST(LocalSocket, ANewConnectionWaitsItsTurnAndOnlyALongIdleOneGivesWay) {
    SocketFixtureState s;
    const auto start = std::chrono::steady_clock::now();
    auto now = start;
    LocalSocketServer server(s.endpoint, EchoHandler{},
                             {.ioTimeout = 3, .maximumConnections = 3, .giveWayAfter = 1, .clock = [&now] { return now; }});
    const auto serveWhatIsReady = [&] {
        while (readable(server.descriptor(), 0))
            server.serve();
    };
    const auto received = receivedSoFar;
    using std::chrono::milliseconds;

    // Three connections without a line, 100 ms apart.
    std::vector<FileDescriptor> idle;
    for (int n = 0; n < 3; ++n) {
        now = start + milliseconds(100 * n);
        idle.push_back(connectWithoutWaiting(s.endpoint, ""));
        ASSERT_TRUE(readable(server.descriptor()));
        serveWhatIsReady();
    }
    // A client with a request while every slot is taken waits in the queue; the loop stays quiet
    // until the first idle connection has had its second.
    now = start + milliseconds(300);
    const auto client =
        connectWithoutWaiting(s.endpoint, WireJSON::encode(ControlRequest{.label = "through"}) + "\n");
    EXPECT_FALSE(readable(server.descriptor(), 100));
    EXPECT_EQ(server.nextDeadline(), start + milliseconds(1000));
    now = start + milliseconds(999);
    server.serve();
    EXPECT_FALSE(readable(server.descriptor(), 0));
    EXPECT_EQ(received(client), "");
    EXPECT_EQ(received(idle[0]), "");

    now = start + milliseconds(1000);
    server.serve();
    ASSERT_TRUE(readable(server.descriptor()));
    serveWhatIsReady();
    EXPECT_EQ(received(client), WireJSON::encode(ControlResponse{.ok = true, .message = "through"}) + "\n<closed>");
    EXPECT_EQ(received(idle[0]), R"({"code":"unavailable","message":"Oculant is too busy to answer in time. )"
                                 R"(Try again in a moment.","ok":false})"
                                 "\n<closed>");
    EXPECT_EQ(received(idle[1]), "");

    // The others stay until their deadline, not a moment longer.
    now = start + milliseconds(3099);
    server.serve();
    EXPECT_EQ(received(idle[1]), "");
    ASSERT_TRUE(server.nextDeadline().has_value());
    now = start + milliseconds(3200);
    server.serve();
    for (const std::size_t n : {1u, 2u})
        EXPECT_EQ(received(idle[n]),
                  failurePrefix + "Read control response: Resource temporarily unavailable\",\"ok\":false}\n<closed>")
            << n;
    EXPECT_EQ(server.nextDeadline(), std::nullopt);
}

// With the rule the application uses, connections that send nothing turn over within a tenth
// of a second: a caller queued behind a full set of them is served then, not a second later, so
// a flood of them holds no one up for long. On the server's own clock.
TEST(LocalSocket, ByDefaultIdleConnectionsGiveWayWithinATenthOfASecond) {
    SocketFixtureState s;
    const auto start = std::chrono::steady_clock::now();
    auto now = start;
    LocalSocketServer server(s.endpoint, EchoHandler{}, {.clock = [&now] { return now; }});
    const auto serveWhatIsReady = [&] {
        while (readable(server.descriptor(), 0))
            server.serve();
    };
    std::vector<FileDescriptor> idle;
    for (std::size_t n = 0; n < LocalSocketServer::Options{}.maximumConnections; ++n) {
        idle.push_back(connectWithoutWaiting(s.endpoint, ""));
        serveWhatIsReady();
    }
    now = start + std::chrono::milliseconds(10);
    const auto client =
        connectWithoutWaiting(s.endpoint, WireJSON::encode(ControlRequest{.label = "through"}) + "\n");
    serveWhatIsReady();
    EXPECT_EQ(receivedSoFar(client), "");
    EXPECT_EQ(server.nextDeadline(), start + std::chrono::milliseconds(100));

    now = start + std::chrono::milliseconds(100);
    server.serve();
    serveWhatIsReady();
    EXPECT_EQ(receivedSoFar(client), WireJSON::encode(ControlResponse{.ok = true, .message = "through"}) + "\n<closed>");
    EXPECT_EQ(receivedSoFar(idle[0]), R"({"code":"unavailable","message":"Oculant is too busy to answer in time. )"
                                      R"(Try again in a moment.","ok":false})"
                                      "\n<closed>");
    EXPECT_EQ(receivedSoFar(idle[1]), "");
}

// Every slot holds a request being answered: the next connection is neither closed nor refused
// but left in the listener's queue, the server's descriptor quiet, until an answer frees a slot.
TEST(LocalSocket, AConnectionBeyondBusySlotsWaitsForOneToFree) {
    SocketFixtureState s;
    std::vector<LocalSocketServer::Reply> held;
    LocalSocketServer server(
        s.endpoint,
        [&](const ControlRequest& request, LocalSocketServer::Reply reply) {
            if (request.label == "held")
                held.push_back(std::move(reply));
            else
                reply({.ok = true, .message = request.label});
        },
        {.maximumConnections = 2});
    const auto serveWhatIsReady = [&] {
        while (readable(server.descriptor(), 0))
            server.serve();
    };
    const auto line = [](const std::string& label) { return WireJSON::encode(ControlRequest{.label = label}) + "\n"; };
    const auto first = connectWithoutWaiting(s.endpoint, line("held"));
    const auto second = connectWithoutWaiting(s.endpoint, line("held"));
    ASSERT_TRUE(readable(server.descriptor()));
    serveWhatIsReady();
    ASSERT_EQ(held.size(), 2u);

    const auto third = connectWithoutWaiting(s.endpoint, line("third"));
    EXPECT_FALSE(readable(server.descriptor(), 100));
    server.serve(); // a turn for some other reason takes nothing either
    EXPECT_EQ(receivedSoFar(third), "");

    held[0]({.ok = true, .message = "first"});
    ASSERT_TRUE(readable(server.descriptor()));
    serveWhatIsReady();
    EXPECT_EQ(receivedSoFar(first), WireJSON::encode(ControlResponse{.ok = true, .message = "first"}) + "\n<closed>");
    EXPECT_EQ(receivedSoFar(third), WireJSON::encode(ControlResponse{.ok = true, .message = "third"}) + "\n<closed>");
    EXPECT_EQ(receivedSoFar(second), "");
}

// A reply must make progress within the stall time and be out whole by its deadline: a client
// that reads none of it, and one that reads a little at a time but never all of it, each lose
// their slot, on the server's own clock. The stall counts only while the client reads nothing.
TEST(LocalSocket, AReplyThatStallsOrDragsIsCutOff) {
    struct Case {
        const char* name;
        int readEveryMilliseconds; // 0: never reads
        int cutAtMilliseconds;
    };
    // A client that read while the loop was busy elsewhere past the stall time has not stalled.
    const Case cases[] = {{"never reads", 0, 250},
                          {"reads what came every 200 ms", 200, 3000},
                          {"reads what came every 300 ms, the loop turning no oftener", 300, 3000}};
    const std::string large(8 * 1024 * 1024, 'l');
    const auto hungUp = [](const FileDescriptor& client) {
        pollfd state{client.get(), 0, 0};
        return ::poll(&state, 1, 0) == 1 && (state.revents & POLLHUP) != 0;
    };
    for (const auto& c : cases) {
        SocketFixtureState s;
        const auto start = std::chrono::steady_clock::now();
        auto now = start;
        LocalSocketServer server(
            s.endpoint, [&](const ControlRequest&) { return ControlResponse{.ok = true, .message = large}; },
            {.ioTimeout = 3, .replyStall = 0.25, .clock = [&now] { return now; }});
        const auto client = connectWithoutWaiting(s.endpoint, WireJSON::encode(ControlRequest{}) + "\n");
        ASSERT_TRUE(readable(server.descriptor()));
        server.serve();
        const int step = c.readEveryMilliseconds ? c.readEveryMilliseconds : 50;
        std::size_t got = 0;
        int elapsed = 0;
        while (!hungUp(client) && elapsed <= 5000) {
            if (c.readEveryMilliseconds)
                got += receivedSoFar(client).size();
            elapsed += step;
            now = start + std::chrono::milliseconds(elapsed);
            server.serve();
        }
        EXPECT_TRUE(hungUp(client)) << c.name;
        EXPECT_LT(got + receivedSoFar(client).size(), large.size()) << c.name;
        EXPECT_EQ(elapsed, c.cutAtMilliseconds) << c.name;
        EXPECT_EQ(server.nextDeadline(), std::nullopt) << c.name;
    }
}

// A reply of some hundred thousand bytes (a status of thousands of holds) goes out whole in the
// turn that read its request: the client has all of it without the loop turning again.
TEST(LocalSocket, AReplyOfThousandsOfHoldsGoesOutInOneTurn) {
    const std::string large(600 * 1024, 'h');
    long systemLimit = 0;
    if (std::FILE* limit = std::fopen("/proc/sys/net/core/wmem_max", "r")) {
        if (std::fscanf(limit, "%ld", &systemLimit) != 1)
            systemLimit = 0;
        std::fclose(limit);
    }
    if (systemLimit < static_cast<long>(large.size()) + 4096)
        GTEST_SKIP() << "this system caps a socket's send buffer at " << systemLimit << " bytes";
    SocketFixtureState s;
    LocalSocketServer server(s.endpoint, [&](const ControlRequest&) { return ControlResponse{.ok = true, .message = large}; });
    const auto client = connectWithoutWaiting(s.endpoint, WireJSON::encode(ControlRequest{}) + "\n");
    ASSERT_TRUE(readable(server.descriptor()));
    server.serve();
    EXPECT_EQ(server.nextDeadline(), std::nullopt); // nothing left to write
    std::string received;
    char buffer[65536];
    while (true) {
        pollfd ready{client.get(), POLLIN, 0};
        ASSERT_EQ(::poll(&ready, 1, 1000), 1) << "the rest of the reply waits for the loop";
        const ssize_t count = ::recv(client.get(), buffer, sizeof buffer, 0);
        ASSERT_GE(count, 0);
        if (count == 0)
            break;
        received.append(buffer, static_cast<std::size_t>(count));
    }
    EXPECT_EQ(received, WireJSON::encode(ControlResponse{.ok = true, .message = large}) + "\n");
}

// Clients that ask for a large reply and never read it: only as many replies as the budget
// holds go out whole into buffers made to fit them; the next ones are written as their clients
// read, so what waits in the system's memory for them stays bounded. The budget frees once a
// client has read its reply.
TEST(LocalSocket, RepliesWaitingForClientsThatDoNotReadStayWithinTheBudget) {
    const std::string large(600 * 1024, 'h');
    long systemLimit = 0;
    if (std::FILE* limit = std::fopen("/proc/sys/net/core/wmem_max", "r")) {
        if (std::fscanf(limit, "%ld", &systemLimit) != 1)
            systemLimit = 0;
        std::fclose(limit);
    }
    if (systemLimit < static_cast<long>(large.size()) + 4096)
        GTEST_SKIP() << "this system caps a socket's send buffer at " << systemLimit << " bytes";
    SocketFixtureState s;
    LocalSocketServer server(s.endpoint,
                             [&](const ControlRequest&) { return ControlResponse{.ok = true, .message = large}; },
                             {.replyBudget = 2 * large.size() + 4096});
    const std::size_t reply = WireJSON::encode(ControlResponse{.ok = true, .message = large}).size() + 1;
    const auto waiting = [](const FileDescriptor& client) {
        int bytes = 0;
        ::ioctl(client.get(), FIONREAD, &bytes);
        return static_cast<std::size_t>(bytes);
    };
    const auto ask = [&] {
        auto client = connectWithoutWaiting(s.endpoint, WireJSON::encode(ControlRequest{}) + "\n");
        EXPECT_TRUE(readable(server.descriptor()));
        while (readable(server.descriptor(), 0))
            server.serve();
        return client;
    };
    std::vector<FileDescriptor> clients;
    for (int n = 0; n < 4; ++n)
        clients.push_back(ask());
    EXPECT_EQ(waiting(clients[0]), reply);
    EXPECT_EQ(waiting(clients[1]), reply);
    // Past the budget a reply goes out as its client reads, from a small buffer.
    EXPECT_LE(waiting(clients[2]), 64u * 1024u);
    EXPECT_LE(waiting(clients[3]), 64u * 1024u);

    // The first client reads its reply and goes: the next large reply goes out whole again.
    std::string received;
    char buffer[65536];
    ssize_t count;
    while ((count = ::recv(clients[0].get(), buffer, sizeof buffer, 0)) > 0)
        received.append(buffer, static_cast<std::size_t>(count));
    EXPECT_EQ(received.size(), reply);
    clients[0].reset();
    EXPECT_TRUE(readable(server.descriptor()));
    while (readable(server.descriptor(), 0))
        server.serve();
    const auto after = ask();
    EXPECT_EQ(waiting(after), reply);
}

// A turn whose request took long says nothing about a turn a minute later: the one request of
// an idle server is served, not refused as if the server were still busy.
TEST(LocalSocket, AnIdleServerAnswersAfterASlowRequest) {
    SocketFixtureState s;
    auto now = std::chrono::steady_clock::now();
    LocalSocketServer server(
        s.endpoint,
        [&](const ControlRequest& request) {
            if (request.label == "slow")
                now += std::chrono::seconds(2); // a slow disk, a stalled bus
            return ControlResponse{.ok = true, .message = request.label};
        },
        {.clock = [&now] { return now; }});
    const auto answered = [](const std::string& label) {
        return WireJSON::encode(ControlResponse{.ok = true, .message = label}) + "\n<closed>";
    };
    const auto slow = connectWithoutWaiting(s.endpoint, WireJSON::encode(ControlRequest{.label = "slow"}) + "\n");
    ASSERT_TRUE(readable(server.descriptor()));
    server.serve();
    EXPECT_EQ(receivedSoFar(slow), answered("slow"));

    now += std::chrono::seconds(60);
    const auto status = connectWithoutWaiting(s.endpoint, WireJSON::encode(ControlRequest{.label = "status"}) + "\n");
    ASSERT_TRUE(readable(server.descriptor()));
    server.serve();
    EXPECT_EQ(receivedSoFar(status), answered("status"));
}

// More requests at once than can be answered within their callers' waits: the turn carries
// requests out one after the other for as long as each answer can still come before its caller
// gives up (the tool's time-out for that request, counted from when the caller began to wait),
// however long the request has waited already. The rest is refused at once, without asking the
// handler, so that those callers are told now instead of being served after they gave up. A
// caller that comes while requests are carried out is taken before the next one, and its wait
// counts from then. The next turn serves again.
TEST(LocalSocket, ARequestIsRefusedOnlyWhenItsAnswerWouldComeAfterItsCallerGaveUp) {
    SocketFixtureState s;
    auto now = std::chrono::steady_clock::now();
    std::vector<std::string> carriedOut;
    const auto requestFrom = [&](const ControlRequest& request) {
        return connectWithoutWaiting(s.endpoint, WireJSON::encode(request) + "\n");
    };
    const ControlRequest meanwhile{.action = ControlAction::start, .label = "came during c3"};
    FileDescriptor cameDuring;
    LocalSocketServer server(
        s.endpoint,
        [&](const ControlRequest& request) {
            carriedOut.push_back(request.label);
            if (request.label == "c3")
                cameDuring = requestFrom(meanwhile);
            now += std::chrono::milliseconds(400); // what each request takes
            return ControlResponse{.ok = true, .message = request.label};
        },
        {.clock = [&now] { return now; }});
    const auto answered = [](const std::string& label) {
        return WireJSON::encode(ControlResponse{.ok = true, .message = label}) + "\n<closed>";
    };
    const std::string refused = R"({"code":"unavailable","message":"Oculant is too busy to answer in time. )"
                                R"(Try again in a moment.","ok":false})"
                                "\n<closed>";

    // Ten callers that wait 3 seconds, then one that waits 10, all at once. The n-th of the first
    // ten is carried out from 0.4 n seconds on: those up to the seventh are answered by 2.8
    // seconds, the eighth would be answered at 3.2 seconds. The caller that waits longer still
    // has time, and so has the one that came at 1.2 seconds, answered at 3.6.
    struct Case {
        ControlRequest request;
        bool served;
    };
    std::vector<Case> cases;
    for (int n = 0; n < 10; ++n)
        cases.push_back({{.action = ControlAction::start, .label = "c" + std::to_string(n)}, n < 7});
    cases.push_back({{.action = ControlAction::release, .label = "waits longer"}, true});

    std::vector<FileDescriptor> clients;
    for (const auto& c : cases)
        clients.push_back(requestFrom(c.request));
    ASSERT_TRUE(readable(server.descriptor()));
    server.serve();
    std::vector<std::string> served;
    for (std::size_t n = 0; n < cases.size(); ++n) {
        const auto& label = cases[n].request.label;
        EXPECT_EQ(receivedSoFar(clients[n]), cases[n].served ? answered(label) : refused) << label;
        if (cases[n].served)
            served.push_back(label);
    }
    EXPECT_EQ(receivedSoFar(cameDuring), answered(meanwhile.label));
    served.push_back(meanwhile.label);
    EXPECT_EQ(carriedOut, served);

    const auto later = requestFrom({.action = ControlAction::start, .label = "later"});
    ASSERT_TRUE(readable(server.descriptor()));
    server.serve();
    EXPECT_EQ(receivedSoFar(later), answered("later"));
    EXPECT_EQ(carriedOut.back(), "later");
}

// A caller that connects, and whose request line comes only while a longer request than the
// time a line may take to come is carried out: its line is read before its deadline is judged,
// so it is served, not told at the end of the turn that its request never came.
TEST(LocalSocket, ALineThatCameWhileALongRequestWasCarriedOutIsServed) {
    SocketFixtureState s;
    auto now = std::chrono::steady_clock::now();
    const ControlRequest slow{.action = ControlAction::release, .label = "slow"};
    const std::string lateLine = WireJSON::encode(ControlRequest{.action = ControlAction::release, .label = "late"}) + "\n";
    FileDescriptor late;
    ssize_t lateSent = -1;
    std::vector<std::string> carriedOut;
    LocalSocketServer server(
        s.endpoint,
        [&](const ControlRequest& request) {
            carriedOut.push_back(request.label);
            if (request.label == "slow") {
                lateSent = ::send(late.get(), lateLine.data(), lateLine.size(), MSG_NOSIGNAL);
                now += std::chrono::seconds(4); // longer than a request line may take to come
            }
            return ControlResponse{.ok = true, .message = request.label};
        },
        {.clock = [&now] { return now; }});
    const auto slowClient = connectWithoutWaiting(s.endpoint, WireJSON::encode(slow) + "\n");
    late = connectWithoutWaiting(s.endpoint, "");
    ASSERT_TRUE(readable(server.descriptor()));
    server.serve();
    EXPECT_EQ(lateSent, static_cast<ssize_t>(lateLine.size()));
    EXPECT_EQ(carriedOut, (std::vector<std::string>{"slow", "late"}));
    const auto answered = [](const std::string& label) {
        return WireJSON::encode(ControlResponse{.ok = true, .message = label}) + "\n<closed>";
    };
    EXPECT_EQ(receivedSoFar(slowClient), answered("slow"));
    EXPECT_EQ(receivedSoFar(late), answered("late"));
}

// More whole requests at once than there are connection slots: the ones beyond wait in the
// system's queue until carrying out the others frees slots, and all are answered in one turn.
TEST(LocalSocket, RequestsBeyondTheSlotsWaitTheirTurn) {
    SocketFixtureState s;
    LocalSocketServer server(s.endpoint, EchoHandler{}, {.maximumConnections = 2});
    std::vector<FileDescriptor> clients;
    for (int n = 0; n < 5; ++n) {
        const ControlRequest request{.label = std::to_string(n)};
        clients.push_back(connectWithoutWaiting(s.endpoint, WireJSON::encode(request) + "\n"));
    }
    ASSERT_TRUE(readable(server.descriptor()));
    server.serve();
    for (int n = 0; n < 5; ++n)
        EXPECT_EQ(receivedSoFar(clients[n]),
                  WireJSON::encode(ControlResponse{.ok = true, .message = std::to_string(n)}) + "\n<closed>")
            << n;
}

namespace {

// The number the system hands out for the next descriptor this process opens.
int lowestFreeDescriptor() {
    const int fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    ::close(fd);
    return fd;
}

// This process's soft limit on open files, lowered for a moment.
class ScopedOpenFileLimit {
  public:
    explicit ScopedOpenFileLimit(rlim_t files) {
        ::getrlimit(RLIMIT_NOFILE, &m_previous);
        const rlimit limit{files, m_previous.rlim_max};
        m_set = ::setrlimit(RLIMIT_NOFILE, &limit) == 0;
    }
    ~ScopedOpenFileLimit() { ::setrlimit(RLIMIT_NOFILE, &m_previous); }
    ScopedOpenFileLimit(const ScopedOpenFileLimit&) = delete;
    ScopedOpenFileLimit& operator=(const ScopedOpenFileLimit&) = delete;
    bool set() const { return m_set; }

  private:
    rlimit m_previous{};
    bool m_set = false;
};

std::string answeredWith(const std::string& label) {
    return WireJSON::encode(ControlResponse{.ok = true, .message = label}) + "\n<closed>";
}

const std::string tooBusyLine = R"({"code":"unavailable","message":"Oculant is too busy to answer in time. )"
                                R"(Try again in a moment.","ok":false})"
                                "\n";

} // namespace

// When the system has no descriptor left for a queued connection, the caller waits in the queue
// and the loop rests for a tenth of a second rather than come up again at once; the caller is
// served once a descriptor is free. On the server's own clock.
TEST(LocalSocket, WithoutADescriptorToSpareACallerWaitsAndTheLoopRests) {
    SocketFixtureState s;
    const auto start = std::chrono::steady_clock::now();
    auto now = start;
    LocalSocketServer server(s.endpoint, EchoHandler{}, {.clock = [&now] { return now; }});
    const auto client = connectWithoutWaiting(s.endpoint, WireJSON::encode(ControlRequest{.label = "waited"}) + "\n");
    ASSERT_TRUE(readable(server.descriptor()));
    {
        const ScopedOpenFileLimit full(static_cast<rlim_t>(lowestFreeDescriptor()));
        ASSERT_TRUE(full.set());
        server.serve();
        EXPECT_FALSE(readable(server.descriptor(), 0));
    }
    EXPECT_EQ(receivedSoFar(client), "");
    EXPECT_EQ(server.nextDeadline(), start + std::chrono::milliseconds(100));

    // A descriptor frees meanwhile: the queued caller is still left until the rest is over.
    now = start + std::chrono::milliseconds(99);
    server.serve();
    EXPECT_FALSE(readable(server.descriptor(), 0));
    EXPECT_EQ(receivedSoFar(client), "");
    now = start + std::chrono::milliseconds(100);
    server.serve();
    while (readable(server.descriptor(), 0))
        server.serve();
    EXPECT_EQ(receivedSoFar(client), answeredWith("waited"));
}

// A connection that would take one of the last descriptors below the process's limit is told
// the server is too busy and closed at once, and the next one waits out the loop's rest: what
// the application itself needs is never taken by callers.
TEST(LocalSocket, ACallerIsToldTooBusyRatherThanTakeTheLastDescriptors) {
    const struct {
        const char* name;
        std::uint64_t openFiles;
        bool served;
    } cases[] = {
        {"a limit the server's own descriptors fill", 1, false},
        {"a limit that leaves room", 1u << 20, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SocketFixtureState s;
        const auto start = std::chrono::steady_clock::now();
        auto now = start;
        LocalSocketServer server(s.endpoint, EchoHandler{},
                                 {.openFiles = c.openFiles, .clock = [&now] { return now; }});
        const auto first = connectWithoutWaiting(s.endpoint, WireJSON::encode(ControlRequest{.label = "1"}) + "\n");
        const auto second = connectWithoutWaiting(s.endpoint, WireJSON::encode(ControlRequest{.label = "2"}) + "\n");
        ASSERT_TRUE(readable(server.descriptor()));
        server.serve();
        EXPECT_EQ(readable(server.descriptor(), 0), false);
        if (c.served) {
            EXPECT_EQ(receivedSoFar(first), answeredWith("1"));
            EXPECT_EQ(receivedSoFar(second), answeredWith("2"));
            EXPECT_EQ(server.nextDeadline(), std::nullopt);
            continue;
        }
        EXPECT_EQ(receivedSoFar(first), tooBusyLine + "<closed>");
        EXPECT_EQ(receivedSoFar(second), "");
        EXPECT_EQ(server.nextDeadline(), start + std::chrono::milliseconds(100));
        now = start + std::chrono::milliseconds(100);
        server.serve();
        while (readable(server.descriptor(), 0))
            server.serve();
        EXPECT_EQ(receivedSoFar(second), tooBusyLine + "<closed>");
    }
}

// The socket folder is removed and something else stands at its name, with no other folder of
// the user's to turn to: the socket cannot be made again, which its owner is told, and it is
// tried again on the loop's deadline, a quarter of a second on, until it is made, once the
// obstacle has gone. On the server's own clock.
TEST(LocalSocket, ASocketThatCouldNotBeMadeAgainIsTriedAgainUntilItIs) {
    for (const auto& entry : sharedPathEntries) {
        if (entry.needsRoot && ::geteuid() != 0)
            continue;
        SCOPED_TRACE(entry.name);
        SocketFixtureState s;
        test::TempDir target;
        ::chmod(target.path().c_str(), 0700);
        const auto start = std::chrono::steady_clock::now();
        auto now = start;
        std::vector<std::optional<std::string>> reports;
        LocalSocketServer server(
            s.endpoint, EchoHandler{},
            {.rebindReport = [&reports](const std::optional<std::string>& failure) { reports.push_back(failure); },
             .clock = [&now] { return now; }});
        const auto uid = ::getuid();
        const auto shared = s.endpoint.sharedDirectory(uid);
        ASSERT_EQ(s.endpoint.directory(), shared);
        ASSERT_TRUE(std::filesystem::exists(s.endpoint.path()));

        // The folder goes and the obstacle comes before the server looks.
        std::filesystem::remove_all(shared);
        entry.make(shared, target.path());
        ASSERT_TRUE(readable(server.descriptor()));
        while (readable(server.descriptor(), 0))
            server.serve();
        const std::string refused = "Control directory must be owned by this user (" + std::to_string(uid) +
                                    ") with permissions 0700: " + shared.string() + " " + entry.problem + ", and " +
                                    s.endpoint.runtimeFolder(uid).string() + " does not exist.";
        EXPECT_EQ(reports, (std::vector<std::optional<std::string>>{refused}));
        EXPECT_EQ(server.nextDeadline(), start + std::chrono::milliseconds(250));

        // Tried again while the obstacle stands: the same failure is not told twice.
        now = start + std::chrono::milliseconds(250);
        server.serve();
        EXPECT_EQ(reports.size(), 1u);
        ASSERT_TRUE(server.nextDeadline().has_value());
        EXPECT_GT(*server.nextDeadline(), now);

        // The obstacle goes; the next try makes the socket again.
        std::filesystem::remove(shared);
        now = *server.nextDeadline();
        server.serve();
        EXPECT_EQ(reports, (std::vector<std::optional<std::string>>{refused, std::nullopt}));
        EXPECT_EQ(server.nextDeadline(), std::nullopt);
        EXPECT_EQ(test::modeOf(shared), 0700u);
        auto answer = std::async(std::launch::async,
                                 [&s] { return LocalSocketClient::send({.label = "back"}, s.endpoint); });
        // Served until the client has its answer or has given up.
        while (answer.wait_for(std::chrono::milliseconds(10)) != std::future_status::ready)
            if (readable(server.descriptor(), 0))
                server.serve();
        EXPECT_EQ(answer.get().message, "back");
    }
}

// Connections between different users. The socket directory keeps other users out, so these
// tests open it up on purpose to reach the peer checks behind it; they need root to switch user.

#include "OculantControl/Protocol/InputError.h"
#include "OculantControl/Socket/LineFraming.h"
#include "OculantControl/Socket/LocalSocketClient.h"
#include "OculantControl/Socket/LocalSocketServer.h"
#include "SocketTestSupport.h"
#include "support/SocketServerThread.h"

#include <atomic>
#include <csignal>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace oculant;

namespace {

// Used as both the group and the user id that `spawnAsNobody` switches the child to.
constexpr uid_t nobody = 65534;

// Runs `body` in a child process as user nobody and returns its exit status.
template <typename Body> pid_t spawnAsNobody(Body body) {
    // The child gets a copy of the caller's memory, so the lambda's captured references (such as
    // `address` and `ready`) are still valid in it.
    const pid_t pid = ::fork();
    if (pid == 0) {
        // The group is set before the user because, once the user id is no longer root, the
        // process could not change its group. Exit code 100 reports that the switch failed, before
        // `body` runs.
        if (::setgid(nobody) != 0 || ::setuid(nobody) != 0)
            ::_exit(100);
        ::_exit(body());
    }
    // Only the parent reaches this line, and it returns the child's pid rather than its exit
    // status; pass it to `exitStatus` to wait for the child.
    return pid;
}

int exitStatus(pid_t pid) {
    int status = 0;
    ::waitpid(pid, &status, 0);
    // A child that did not exit normally, for example one killed by a signal, is reported as 200.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 200;
}

} // namespace

TEST(SocketPeers, ServerClosesConnectionsFromOtherUsersUnanswered) {
    // Switching to another user needs root, so the test is skipped otherwise.
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to act as another user";
    test::SocketFixtureState s;
    auto calls = std::make_shared<std::atomic<int>>(0);
    test::SocketServerThread server(s.endpoint, [calls](const ControlRequest&) {
        ++*calls;
        return ControlResponse{.ok = true};
    });
    ::chmod(s.endpoint.directory().c_str(), 0711);
    ::chmod(s.endpoint.path().c_str(), 0666);
    // The address is computed before the fork, so the child connects to exactly the parent's
    // socket path.
    const auto address = LineFraming::address(s.endpoint);

    const pid_t child = spawnAsNobody([&] {
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0)
            return 2;
        const char line[] = "{\"action\":\"status\"}\n";
        ::send(fd, line, sizeof line - 1, MSG_NOSIGNAL);
        char reply[64];
        const ssize_t n = ::recv(fd, reply, sizeof reply, 0);
        // The server either closes (0 bytes) or resets the connection; both count as closed
        // unanswered. Any bytes read mean the server replied.
        return n == 0 || (n < 0 && errno == ECONNRESET) ? 0 : 1;
    });
    EXPECT_EQ(exitStatus(child), 0) << "2: could not connect, 1: got an answer";
    // No handler call proves the request was refused before it reached the handler, not answered
    // with an error.
    EXPECT_EQ(*calls, 0);

    ::chmod(s.endpoint.directory().c_str(), 0700);
    // With the directory back to mode 0700, a same-user client is still served, and the handler
    // count becomes 1.
    EXPECT_TRUE(LocalSocketClient::send({}, s.endpoint).ok);
    EXPECT_EQ(*calls, 1);
}

TEST(SocketPeers, ClientRefusesAServerOfAnotherUser) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to act as another user";
    test::SocketFixtureState s;
    // `chmod` follows the `mkdir` because the process umask can strip bits from the mode `mkdir`
    // is given.
    ASSERT_EQ(::mkdir(s.endpoint.directory().c_str(), 0777), 0);
    ::chmod(s.endpoint.directory().c_str(), 0777);
    const auto address = LineFraming::address(s.endpoint);
    int ready[2];
    // The pipe signals that the child is listening. Because the parent closes its write end,
    // `read` returns 0 instead of blocking if the child exits before writing.
    ASSERT_EQ(::pipe2(ready, O_CLOEXEC), 0);

    // Another user's process listens in this user's socket directory.
    const pid_t child = spawnAsNobody([&] {
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
            ::listen(fd, 4) != 0)
            return 2;
        ::write(ready[1], "r", 1);
        // The child answers any connection with an ok reply. If the client ignored who owns the
        // socket, it would read this reply and the test would fail.
        const int connection = ::accept(fd, nullptr, nullptr);
        const char reply[] = "{\"ok\":true}\n";
        ::send(connection, reply, sizeof reply - 1, MSG_NOSIGNAL);
        char buffer[256];
        // Reading until the client closes keeps the connection open, so the client's result does
        // not depend on an early close.
        while (::recv(connection, buffer, sizeof buffer, 0) > 0) {
        }
        return 0;
    });
    ::close(ready[1]);
    char byte = 0;
    // The client must not connect before the foreign socket exists; a short read fails the test
    // here.
    ASSERT_EQ(::read(ready[0], &byte, 1), 1);
    ::close(ready[0]);
    ::chmod(s.endpoint.directory().c_str(), 0700);

    try {
        // The call must throw; a normal return means the client accepted a server owned by another
        // user.
        LocalSocketClient::send({}, s.endpoint);
        ADD_FAILURE() << "talked to another user's server";
    } catch (const InputError& e) {
        EXPECT_EQ(e.text(), "The control socket belongs to another user.");
    }
    ::kill(child, SIGKILL);
    // The child may still be blocked in `accept` or `recv`, so it is killed first. This call only
    // reaps it, and its status of 200 is ignored.
    exitStatus(child);
}

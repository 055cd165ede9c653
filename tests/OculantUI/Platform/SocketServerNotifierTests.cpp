#include "OculantControl/Protocol/WireJSON.h"
#include "OculantControl/Socket/LineFraming.h"
#include "OculantUI/Platform/SocketServerNotifier.h"
#include "support/QtSpin.h"
#include "support/TempDir.h"

#include <QTimer>
#include <atomic>
#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

using namespace oculant;
using oculant::test::spinUntil;

namespace {

// A client on a thread of its own: connects, sends `line` (nothing when empty), reads until the
// server closes, and keeps what it got.
class Client {
  public:
    Client(const SocketEndpoint& endpoint, std::string line)
        : m_thread([this, endpoint, line = std::move(line)] {
              const auto address = LineFraming::address(endpoint);
              const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
              std::string received = "<no connection>";
              if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) {
                  received.clear();
                  if (!line.empty())
                      ::send(fd, line.data(), line.size(), MSG_NOSIGNAL);
                  char buffer[65536];
                  ssize_t count;
                  while ((count = ::recv(fd, buffer, sizeof buffer, 0)) > 0)
                      received.append(buffer, static_cast<std::size_t>(count));
              }
              ::close(fd);
              m_received = std::move(received);
              m_done = true;
          }) {}
    ~Client() { m_thread.join(); }

    bool done() const { return m_done; }
    const std::string& received() const { return m_received; }

  private:
    std::string m_received;
    std::atomic<bool> m_done{false};
    std::thread m_thread; // last: it uses the members above
};

std::string requestLine(const std::string& label) {
    return WireJSON::encode(ControlRequest{.label = label}) + "\n";
}

std::string replyLine(const ControlResponse& response) { return WireJSON::encode(response) + "\n"; }

} // namespace

// The main thread's event loop serves the socket: the handler runs there, an answer it gives at
// once is written at once, and one it gives on a later turn, too large to go out in one write,
// is written as the client takes it.
TEST(SocketServerNotifier, ServesRequestsOnTheMainThread) {
    test::TempDir state;
    const SocketEndpoint endpoint(state.path() / "state");
    const auto mainThread = std::this_thread::get_id();
    const std::string large(4 * 1024 * 1024, 'l');
    int handledElsewhere = 0;
    LocalSocketServer server(endpoint, [&](const ControlRequest& request, LocalSocketServer::Reply reply) {
        if (std::this_thread::get_id() != mainThread)
            ++handledElsewhere;
        if (request.label == "later")
            QTimer::singleShot(0, [reply, &large] { reply({.ok = true, .message = large}); });
        else
            reply({.ok = true, .message = request.label});
    });
    SocketServerNotifier serving(server);

    struct Case {
        const char* label;
        ControlResponse expected;
    };
    const Case cases[] = {
        {"at once", {.ok = true, .message = "at once"}},
        {"later", {.ok = true, .message = large}},
    };
    for (const auto& c : cases) {
        Client client(endpoint, requestLine(c.label));
        spinUntil([&] { return client.done(); }, 10'000);
        ASSERT_TRUE(client.done()) << c.label;
        EXPECT_EQ(client.received(), replyLine(c.expected)) << c.label;
    }
    EXPECT_EQ(handledElsewhere, 0);
    server.stop();
}

// The loop comes back for a connection's deadline by itself: a client that sends nothing is told
// its time is up, with no other event to wake the loop.
TEST(SocketServerNotifier, TheLoopKeepsTheConnectionDeadlines) {
    test::TempDir state;
    const SocketEndpoint endpoint(state.path() / "state");
    int handled = 0;
    LocalSocketServer server(
        endpoint,
        [&](const ControlRequest&, LocalSocketServer::Reply reply) {
            ++handled;
            reply({.ok = true});
        },
        {.ioTimeout = 0.1});
    SocketServerNotifier serving(server);

    Client silent(endpoint, "");
    spinUntil([&] { return silent.done(); }, 10'000);
    ASSERT_TRUE(silent.done());
    EXPECT_EQ(silent.received(),
              R"({"code":"invalidRequest","message":"Read control response: Resource temporarily unavailable","ok":false})"
              "\n");
    EXPECT_EQ(handled, 0);
    EXPECT_EQ(server.nextDeadline(), std::nullopt);
    server.stop();
}

// The control socket under load and under misbehaving clients: one loop serves everyone, every
// request gets exactly one reply, and no client can keep a slot past its deadline.

#include "OculantControl/Protocol/WireJSON.h"
#include "OculantControl/Socket/LocalSocketClient.h"
#include "OculantControl/Socket/LocalSocketServer.h"
#include "SocketTestSupport.h"
#include "support/SocketServerThread.h"
#include "support/Subprocess.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <mutex>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace oculant;
using test::SocketFixtureState;

namespace {

using Reply = LocalSocketServer::Reply;

// Answers from a thread of its own, never the serving one: every reply is handed over.
class ReplyingThread {
  public:
    ReplyingThread() : m_thread([this](std::stop_token stop) { run(stop); }) {}
    ~ReplyingThread() {
        m_thread.request_stop();
        m_changed.notify_all();
    }
    void post(std::function<void()> work) {
        {
            std::lock_guard lock(m_mutex);
            m_work.push_back(std::move(work));
        }
        m_changed.notify_all();
    }

  private:
    void run(std::stop_token stop) {
        std::unique_lock lock(m_mutex);
        while (!stop.stop_requested()) {
            m_changed.wait(lock, [&] { return stop.stop_requested() || !m_work.empty(); });
            while (!m_work.empty()) {
                auto work = std::move(m_work.front());
                m_work.pop_front();
                lock.unlock();
                work();
                lock.lock();
            }
        }
    }
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::deque<std::function<void()>> m_work;
    std::jthread m_thread; // last: it uses the members above
};

// Keeps the replies of every request it was given until the test decides.
struct HeldReplies {
    std::mutex mutex;
    std::vector<std::pair<ControlRequest, Reply>> held;
    std::atomic<int> calls{0};

    LocalSocketServer::Handler handler() {
        return [this](const ControlRequest& request, Reply reply) {
            ++calls;
            std::lock_guard lock(mutex);
            held.emplace_back(request, std::move(reply));
        };
    }
    std::size_t count() {
        std::lock_guard lock(mutex);
        return held.size();
    }
    // Answers each held request with its own label.
    void answerAll() {
        std::vector<std::pair<ControlRequest, Reply>> taken;
        {
            std::lock_guard lock(mutex);
            taken.swap(held);
        }
        for (auto& [request, reply] : taken)
            reply({.ok = true, .message = request.label});
    }
};

std::size_t threadCount() {
    std::size_t count = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/task"))
        ++count;
    return count;
}

std::string requestLine(const std::string& label) {
    return WireJSON::encode(ControlRequest{.label = label}) + "\n";
}

bool sendAll(int fd, const std::string& bytes) {
    std::size_t sent = 0;
    while (sent < bytes.size()) {
        const ssize_t n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n <= 0)
            return false;
        sent += static_cast<std::size_t>(n);
    }
    return true;
}

// Everything until the server closes (or the 2-s receive time-out of `connectTo`).
std::string readToEnd(int fd) {
    std::string bytes;
    char buffer[65536];
    ssize_t n;
    while ((n = ::recv(fd, buffer, sizeof buffer, 0)) > 0)
        bytes.append(buffer, static_cast<std::size_t>(n));
    return bytes;
}

std::string replyLine(const std::string& label) {
    return WireJSON::encode(ControlResponse{.ok = true, .message = label}) + "\n";
}

// A client that behaves is served again, its request answered as the handler gets it.
bool servesAgain(const SocketEndpoint& endpoint, HeldReplies& replies) {
    std::atomic<bool> done{false};
    std::thread answering([&] {
        while (!done) {
            replies.answerAll();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    });
    const bool served = test::waitFor(
        [&] {
            try {
                // The tool's own wait, the one the server counts with: a client that waits less
                // while the slot is still taken may give up on a request the server then serves.
                return LocalSocketClient::send({.label = "again"}, endpoint).message == "again";
            } catch (const std::exception&) {
                return false;
            }
        },
        20); // generous: the large reply's encoding alone can take seconds under the sanitizers
    done = true;
    answering.join();
    return served;
}

// Connects and sends a request, then waits for the handler to hold it; returns the connection.
int sendHeld(const SocketEndpoint& endpoint, HeldReplies& replies, const std::string& label) {
    const int fd = test::connectTo(endpoint.path());
    sendAll(fd, requestLine(label));
    test::waitFor([&] { return replies.count() == 1; }, 2);
    return fd;
}

const std::string busyLine = R"({"code":"unavailable","message":"Oculant is too busy to answer in time. )"
                             R"(Try again in a moment.","ok":false})"
                             "\n";

const std::string readTimedOut =
    R"({"code":"invalidRequest","message":"Read control response: Resource temporarily unavailable","ok":false})"
    "\n";

} // namespace

TEST(SocketStress, ManyClientsAtOnceEachGetTheirOwnReplyOnce) {
    SocketFixtureState s;
    ReplyingThread otherThread;
    std::atomic<int> calls{0};
    test::SocketServerThread server(s.endpoint, [&](const ControlRequest& request, Reply reply) {
        ++calls;
        otherThread.post([request, reply] { reply({.ok = true, .message = request.label}); });
    });

    constexpr int clients = 50;
    constexpr int requestsEach = 20;
    std::mutex mutex;
    std::vector<std::string> failures;
    std::vector<std::thread> threads;
    for (int client = 0; client < clients; ++client)
        threads.emplace_back([&, client] {
            for (int n = 0; n < requestsEach; ++n) {
                // Every other request over a raw connection, to see the whole byte stream.
                const std::string label = std::to_string(client) + "/" + std::to_string(n);
                std::string outcome;
                if (n % 2 == 0) {
                    const int fd = test::connectTo(s.endpoint.path());
                    outcome = fd >= 0 && sendAll(fd, requestLine(label)) ? readToEnd(fd) : "<no connection>";
                    if (fd >= 0)
                        ::close(fd);
                    if (outcome == replyLine(label))
                        continue;
                } else {
                    try {
                        outcome = LocalSocketClient::send({.label = label}, s.endpoint).message.value_or("<none>");
                    } catch (const std::exception& error) {
                        outcome = error.what();
                    }
                    if (outcome == label)
                        continue;
                }
                std::lock_guard lock(mutex);
                failures.push_back(label + ": " + outcome);
            }
        });
    for (auto& thread : threads)
        thread.join();
    EXPECT_TRUE(failures.empty()) << failures.size() << " failed, first " << failures.front();
    EXPECT_EQ(calls, clients * requestsEach);
}

TEST(SocketStress, WaitingConnectionsTakeNoThreadAndCountAgainstTheBound) {
    SocketFixtureState s;
    HeldReplies replies;
    test::SocketServerThread server(s.endpoint, replies.handler(),
                                    {.ioTimeout = 2, .maximumConnections = 51, .giveWayAfter = 0.1});
    const auto threadsBefore = threadCount();

    std::vector<int> connections;
    for (int n = 0; n < 50; ++n) {
        const int fd = test::connectTo(s.endpoint.path());
        ASSERT_GE(fd, 0);
        ASSERT_TRUE(sendAll(fd, requestLine("c" + std::to_string(n))));
        connections.push_back(fd);
    }
    ASSERT_TRUE(test::waitFor([&] { return replies.count() == 50; }, 5));
    // 50 requests wait for their handler, none on a thread of its own.
    EXPECT_LE(threadCount(), threadsBefore);

    // The last slot goes to a client that stalls half-way through its request.
    const int stalled = test::connectTo(s.endpoint.path());
    ASSERT_GE(stalled, 0);
    sendAll(stalled, R"({"action":"sta)");

    // Every slot is taken: once the stalled client, the only one still without a whole request,
    // has sent none for the give-way time, it is told the server is too busy and makes way for
    // the next one, whose request reaches the handler.
    const int extra = test::connectTo(s.endpoint.path());
    ASSERT_GE(extra, 0);
    sendAll(extra, requestLine("extra"));
    EXPECT_EQ(readToEnd(stalled), busyLine);
    ::close(stalled);
    ASSERT_TRUE(test::waitFor([&] { return replies.count() == 51; }, 5));

    // Every slot now holds a request being answered: one more waits in the listener's queue,
    // neither refused nor closed, and is served once a slot frees.
    const int queued = test::connectTo(s.endpoint.path());
    ASSERT_GE(queued, 0);
    sendAll(queued, requestLine("queued"));

    // The handler's replies may come long after the read deadline: waiting has none.
    replies.answerAll();
    for (int n = 0; n < 50; ++n) {
        EXPECT_EQ(readToEnd(connections[n]), replyLine("c" + std::to_string(n))) << n;
        ::close(connections[n]);
    }
    EXPECT_EQ(readToEnd(extra), replyLine("extra"));
    ::close(extra);
    ASSERT_TRUE(test::waitFor([&] { return replies.count() == 1; }, 5));
    replies.answerAll();
    EXPECT_EQ(readToEnd(queued), replyLine("queued"));
    ::close(queued);
    EXPECT_EQ(replies.calls, 52);
    EXPECT_TRUE(servesAgain(s.endpoint, replies));
}

// Clients that misbehave each hold the only slot; the server frees it at the deadline or when
// the client goes, and the handler is asked only for whole requests.
TEST(SocketStress, MisbehavingClientsLoseTheirSlot) {
    struct Case {
        const char* name;
        // Runs against the server; returns what the client received.
        std::function<std::string(const SocketEndpoint&, HeldReplies&)> client;
        std::string expected;
        int handlerCalls;
    };
    const std::string large(8 * 1024 * 1024, 'r');
    const Case cases[] = {
        {"sends half a line and stalls",
         [](const SocketEndpoint& endpoint, HeldReplies&) {
             const int fd = test::connectTo(endpoint.path());
             sendAll(fd, R"({"action":"sta)");
             auto received = readToEnd(fd);
             ::close(fd);
             return received;
         },
         readTimedOut, 0},
        {"connects and sends nothing",
         [](const SocketEndpoint& endpoint, HeldReplies&) {
             const int fd = test::connectTo(endpoint.path());
             auto received = readToEnd(fd);
             ::close(fd);
             return received;
         },
         readTimedOut, 0},
        {"never reads its large reply",
         [&large](const SocketEndpoint& endpoint, HeldReplies& replies) {
             const int fd = sendHeld(endpoint, replies, "slow reader");
             {
                 std::lock_guard lock(replies.mutex);
                 replies.held.at(0).second({.ok = true, .message = large});
                 replies.held.clear();
             }
             // Not reading until its slot went to another client, past the write deadline.
             servesAgain(endpoint, replies);
             auto received = readToEnd(fd);
             ::close(fd);
             return received.size() < large.size() ? std::string("cut short") : std::string("whole reply");
         },
         "cut short", 2},
        {"closes before its reply",
         [](const SocketEndpoint& endpoint, HeldReplies& replies) {
             const int fd = sendHeld(endpoint, replies, "gone");
             ::close(fd);
             replies.answerAll(); // goes nowhere
             return std::string("closed");
         },
         "closed", 1},
        {"is dropped by the handler unanswered",
         [](const SocketEndpoint& endpoint, HeldReplies& replies) {
             const int fd = sendHeld(endpoint, replies, "dropped");
             {
                 std::lock_guard lock(replies.mutex);
                 replies.held.clear(); // the last copy of the reply goes
             }
             auto received = readToEnd(fd);
             ::close(fd);
             return received;
         },
         "", 1},
    };
    for (const auto& c : cases) {
        SocketFixtureState s;
        HeldReplies replies;
        test::SocketServerThread server(s.endpoint, replies.handler(), {.ioTimeout = 0.2, .maximumConnections = 1});
        EXPECT_EQ(c.client(s.endpoint, replies), c.expected) << c.name;
        // The slot is free again for a client that behaves.
        EXPECT_TRUE(servesAgain(s.endpoint, replies)) << c.name;
        EXPECT_EQ(replies.calls, c.handlerCalls + 1) << c.name;
    }
}

TEST(SocketStress, RepliesAfterStopReachTheirClientsAndRepeatedRepliesAreIgnored) {
    SocketFixtureState s;
    HeldReplies replies;
    auto server = std::make_unique<test::SocketServerThread>(s.endpoint, replies.handler());
    std::vector<int> connections;
    for (const char* label : {"first", "second", "third"}) {
        const int fd = test::connectTo(s.endpoint.path());
        ASSERT_GE(fd, 0);
        sendAll(fd, requestLine(label));
        connections.push_back(fd);
    }
    ASSERT_TRUE(test::waitFor([&] { return replies.count() == 3; }, 5));

    server->stop();
    EXPECT_FALSE(std::filesystem::exists(s.endpoint.path()));
    // Replied from another thread after stop(), twice: the client reads one reply.
    std::thread([&] {
        std::lock_guard lock(replies.mutex);
        replies.held[0].second({.ok = true, .message = "first"});
        replies.held[0].second({.ok = true, .message = "again"});
    }).join();
    EXPECT_EQ(readToEnd(connections[0]), replyLine("first"));
    // The loop goes on serving what it accepted, however late the answer.
    {
        std::lock_guard lock(replies.mutex);
        replies.held[1].second({.ok = true, .message = "second"});
    }
    EXPECT_EQ(readToEnd(connections[1]), replyLine("second"));

    // Once the server is gone, a connection still waiting is closed unanswered, and its late
    // answer goes nowhere.
    server.reset();
    EXPECT_EQ(readToEnd(connections[2]), "");
    replies.answerAll();
    for (const int fd : connections)
        ::close(fd);

    // A reply kept past the end of everything is safe to call; it goes nowhere.
    Reply kept;
    {
        SocketFixtureState again;
        HeldReplies late;
        {
            test::SocketServerThread other(again.endpoint, late.handler(), {.ioTimeout = 0.1});
            const int fd = test::connectTo(again.endpoint.path());
            sendAll(fd, requestLine("late"));
            ASSERT_TRUE(test::waitFor([&] { return late.count() == 1; }, 5));
            ::close(fd);
        }
        std::lock_guard lock(late.mutex);
        kept = late.held[0].second;
        late.held.clear();
    }
    kept({.ok = true});
}

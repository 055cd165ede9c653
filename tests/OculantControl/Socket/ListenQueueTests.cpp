#include "OculantControl/Protocol/ControlRequest.h"
#include "OculantControl/Socket/AppNotAnswering.h"
#include "OculantControl/Socket/LineFraming.h"
#include "OculantControl/Socket/ListenQueue.h"
#include "OculantControl/Socket/LocalSocketClient.h"
#include "OculantControl/Socket/SocketText.h"
#include "OculantControl/Socket/SocketTestSupport.h"
#include "OculantPlatform/Foundation/FileDescriptor.h"

#include <gtest/gtest.h>

#include <chrono>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <thread>

using namespace oculant;
using namespace oculant::test;

namespace {

// A listener of this test in the endpoint's socket directory, standing in for an application.
struct QueueListener {
    SocketFixtureState s;
    FileDescriptor listener;
    sockaddr_un address{};

    explicit QueueListener(int backlog) {
        EXPECT_EQ(::mkdir(s.endpoint.directory().c_str(), 0700), 0);
        listener.reset(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
        address = LineFraming::address(s.endpoint);
        EXPECT_EQ(::bind(listener.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
        EXPECT_EQ(::listen(listener.get(), backlog), 0);
    }

    FileDescriptor connected() const {
        FileDescriptor client(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
        EXPECT_EQ(::connect(client.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
        return client;
    }

    std::vector<std::uint32_t> waiting() const {
        const auto queue = ListenQueue::waiting(s.endpoint.path());
        EXPECT_TRUE(queue.has_value());
        return queue.value_or(std::vector<std::uint32_t>{});
    }

    // The client's error text, or "answered".
    std::string sendError(double receiveSeconds) const {
        try {
            LocalSocketClient::send({}, s.endpoint, receiveSeconds, 0.5);
        } catch (const std::exception& error) {
            return error.what();
        }
        return "answered";
    }
};

} // namespace

// The queue as the system shows it: a client that gives up leaves its connection queued, which
// is no progress of the listener's; one the listener takes leaves the queue.
TEST(ListenQueue, TellsATakenConnectionFromOneItsClientGaveUp) {
    QueueListener l(4);
    EXPECT_EQ(l.waiting().size(), 0u);
    auto first = l.connected();
    auto second = l.connected();
    const auto both = l.waiting();
    ASSERT_EQ(both.size(), 2u);
    EXPECT_FALSE(ListenQueue::tookAny(both, both));

    first.reset();
    const auto oneGaveUp = l.waiting();
    EXPECT_EQ(oneGaveUp.size(), 2u);
    EXPECT_FALSE(ListenQueue::tookAny(both, oneGaveUp));

    FileDescriptor taken(::accept(l.listener.get(), nullptr, nullptr));
    ASSERT_TRUE(taken.valid());
    EXPECT_TRUE(ListenQueue::tookAny(oneGaveUp, l.waiting()));
    EXPECT_TRUE(ListenQueue::tookAny(both, l.waiting()));

    EXPECT_FALSE(ListenQueue::waiting(l.s.endpoint.directory() / "none.sock").has_value());
}

TEST(ListenQueue, TookAnyCountsTheConnectionsThatLeftTheQueue) {
    const struct {
        std::vector<std::uint32_t> before;
        std::vector<std::uint32_t> after;
        bool took;
    } cases[] = {
        {{}, {}, false},
        {{7, 8}, {7, 8, 9}, false},        // one more came
        {{7, 8}, {8}, true},               // the first was taken
        {{7, 8}, {0, 8}, false},           // its client closed it
        {{7, 8}, {0}, true},               // one closed, one taken
        {{0, 8}, {8}, true},               // a closed one was taken
        {{0, 8}, {8, 9}, true},            // a closed one was taken, another came
        {{0, 0, 8}, {0, 0, 8, 9}, false},  // nothing left
    };
    for (const auto& c : cases)
        EXPECT_EQ(ListenQueue::tookAny(c.before, c.after), c.took) << c.before.size() << "/" << c.after.size();
}

// A request that waits in the queue of an application that takes others' connections meanwhile
// met an application too busy for it, and may be tried again; one whose application takes none
// was not answered.
TEST(ListenQueue, ARequestLeftInTheQueueOfABusyApplicationIsToldToTryAgain) {
    {
        QueueListener l(4);
        const auto ahead = l.connected();
        const auto alsoAhead = l.connected();
        // The application takes the first connection once the client has looked at the queue.
        std::jthread application([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(450));
            FileDescriptor taken(::accept(l.listener.get(), nullptr, nullptr));
            std::this_thread::sleep_for(std::chrono::milliseconds(400));
        });
        EXPECT_EQ(l.sendError(0.8), std::string(SocketText::busy));
    }
    {
        QueueListener l(4);
        const auto ahead = l.connected();
        EXPECT_EQ(l.sendError(0.5), std::string(SocketText::answerTimedOut));
    }
}

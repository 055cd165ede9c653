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
#include <atomic>
#include <optional>
#include <poll.h>
#include <thread>
#include <vector>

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

// An application that keeps every slot while it answers those connections in turn takes none
// from its queue, and still answers: closing one of its connections is answering. One that
// neither takes nor closes any answers nobody.
TEST(ListenQueue, AnsweredAnyCountsConnectionsTakenOrClosed) {
    using Look = ListenQueue::Look;
    const struct {
        Look before;
        Look after;
        bool answered;
    } cases[] = {
        {{{}, {}}, {{}, {}}, false},
        {{{7}, {1, 2, 3}}, {{7}, {1, 2, 3}}, false},       // nothing moved
        {{{7}, {1, 2, 3}}, {{7, 8}, {1, 2, 3, 4}}, false}, // one more came
        {{{7}, {1, 2, 3}}, {{0}, {1, 2, 3}}, false},       // its client gave up
        {{{7}, {1, 2, 3}}, {{7}, {1, 3}}, true},           // one closed
        {{{7, 8}, {1, 2}}, {{8}, {1, 2}}, true},           // one taken
    };
    for (const auto& c : cases)
        EXPECT_EQ(ListenQueue::answeredAny(c.before, c.after), c.answered)
            << c.before.connections.size() << "/" << c.after.connections.size();

    // The system's view: a connection the application took stays its own until it closes it.
    QueueListener l(4);
    const auto client = l.connected();
    const auto queued = ListenQueue::look(l.s.endpoint.path());
    ASSERT_TRUE(queued);
    FileDescriptor taken(::accept(l.listener.get(), nullptr, nullptr));
    ASSERT_TRUE(taken.valid());
    const auto held = ListenQueue::look(l.s.endpoint.path());
    ASSERT_TRUE(held);
    EXPECT_EQ(held->connections.size(), 1u);
    EXPECT_TRUE(held->queued.empty());
    EXPECT_TRUE(ListenQueue::answeredAny(*queued, *held)); // taken
    EXPECT_FALSE(ListenQueue::answeredAny(*held, *ListenQueue::look(l.s.endpoint.path())));
    taken.reset();
    const auto closed = ListenQueue::look(l.s.endpoint.path());
    ASSERT_TRUE(closed);
    EXPECT_TRUE(closed->connections.empty());
    EXPECT_TRUE(ListenQueue::answeredAny(*held, *closed));
}

// A caller left waiting for room in the queue of an application whose every slot is kept, while
// it answers those connections in turn (taking none from its queue), met an application too busy
// for it, not one that answers nobody.
TEST(LocalSocketClient, ACallerShutOutWhileTheApplicationAnswersOthersHearsItIsTooBusy) {
    QueueListener l(0);
    // Two connections the application took and answers in turn, and a queue that is full.
    std::vector<FileDescriptor> callers;
    std::vector<FileDescriptor> taken;
    for (int n = 0; n < 2; ++n) {
        callers.push_back(l.connected());
        taken.emplace_back(::accept(l.listener.get(), nullptr, nullptr));
        ASSERT_TRUE(taken.back().valid());
    }
    for (int attempt = 0; attempt < 8; ++attempt) {
        FileDescriptor client(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
        if (::connect(client.get(), reinterpret_cast<const sockaddr*>(&l.address), sizeof l.address) != 0)
            break;
        callers.push_back(std::move(client));
    }
    std::jthread application([&] {
        // Answers (closes) its connections one by one, taking none from its queue.
        for (auto& connection : taken) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            connection.reset();
        }
    });
    EXPECT_EQ(l.sendError(0.5), std::string(SocketText::busy));

    // Nothing moves: nobody is answered.
    EXPECT_EQ(l.sendError(0.5), "Oculant is running but not answering.");
}

// A request the application read is under way: its answer is waited for a moment past the
// time-out, and without it the client says that it may have been carried out, unless it changes
// nothing. One the application never read is left undone: the client hangs up first, and says
// only that no answer came.
TEST(LocalSocketClient, ALateAnswerIsTakenOrTheRequestSaidMaybeDone) {
    const std::string maybeDone = SocketText::answerUnknown;
    const std::string notInTime = SocketText::answerTimedOut;
    const struct {
        const char* name;
        ControlAction action;
        bool read;                             // whether the application reads the request
        std::optional<std::chrono::milliseconds> answerAfter; // after reading; none: never
        std::string outcome;                    // "answered" or the client's error
    } cases[] = {
        {"in time", ControlAction::start, true, std::chrono::milliseconds(50), "answered"},
        {"just late", ControlAction::start, true, std::chrono::milliseconds(750), "answered"},
        {"never", ControlAction::start, true, std::nullopt, maybeDone},
        {"never, status", ControlAction::status, true, std::nullopt, notInTime},
        {"never read", ControlAction::start, false, std::nullopt, notInTime},
    };
    for (const auto& c : cases) {
        QueueListener l(4);
        std::atomic<bool> hungUp = false;
        FileDescriptor connection; // kept open until the client has said its say
        std::jthread application([&] {
            connection.reset(::accept(l.listener.get(), nullptr, nullptr));
            if (c.read) {
                char byte = 0;
                while (::recv(connection.get(), &byte, 1, 0) == 1 && byte != '\n') {
                }
            }
            pollfd gone{.fd = connection.get(), .events = 0, .revents = 0};
            const auto wait = c.answerAfter.value_or(std::chrono::milliseconds(3000));
            if (::poll(&gone, 1, static_cast<int>(wait.count())) > 0 && (gone.revents & POLLHUP)) {
                hungUp = true;
                return;
            }
            if (c.answerAfter) {
                const std::string reply = "{\"ok\":true}\n";
                ::send(connection.get(), reply.data(), reply.size(), MSG_NOSIGNAL);
            }
        });
        std::string outcome = "answered";
        try {
            LocalSocketClient::send({.action = c.action}, l.s.endpoint, 0.5, 0.5);
        } catch (const std::exception& error) {
            outcome = error.what();
        }
        application.join();
        EXPECT_EQ(outcome, c.outcome) << c.name;
        EXPECT_EQ(hungUp.load(), outcome != "answered") << c.name;
    }
}

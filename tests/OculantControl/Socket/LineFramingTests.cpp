/*
 * Exercises LineFraming over connected Unix socket pairs. readAfterSending feeds bytes from a
 * writer thread, hangs up, and turns the reader's outcome into a string prefixed with "line:",
 * "input:" or "socket:", so a case can state its result as text. Further tests cover time-outs and
 * writes to a closed peer, the socket path length limit, and the larger reply limit. They also
 * show that a deadline caps the time for a whole line.
 */
#include "OculantControl/Protocol/InputError.h"
#include "OculantPlatform/Foundation/FileDescriptor.h"
#include "OculantControl/Socket/LineFraming.h"
#include "OculantControl/Socket/SocketError.h"

#include <atomic>
#include <chrono>
#include <functional>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <thread>

using namespace oculant;

namespace {

struct Pair {
    FileDescriptor reader;
    FileDescriptor writer;
};

// Both ends are close-on-exec and owned by FileDescriptor, so they close when the Pair goes out of
// scope.
Pair socketPair() {
    int fds[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0)
        throw std::runtime_error("socketpair");
    return {FileDescriptor(fds[0]), FileDescriptor(fds[1])};
}

// What a reader makes of these bytes, sent by a peer that then hangs up.
std::string readAfterSending(
    const std::string& bytes,
    const std::function<std::string(int)>& read = [](int fd) { return LineFraming::readLine(fd); }) {
    auto pair = socketPair();
    std::thread writer([&] {
        std::size_t sent = 0;
        while (sent < bytes.size()) {
            // MSG_NOSIGNAL turns a closed reader into an error return instead of SIGPIPE; the loop
            // resends whatever a partial send left over.
            const auto n = ::send(pair.writer.get(), bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
            if (n <= 0)
                break;
            sent += static_cast<std::size_t>(n);
        }
        ::shutdown(pair.writer.get(), SHUT_WR);
    });
    std::string result;
    try {
        // Read errors are turned into text, so a case compares one string whether the read
        // succeeded or threw.
        result = "line:" + read(pair.reader.get());
    } catch (const InputError& e) {
        result = std::string("input:") + e.what();
    } catch (const SocketError& e) {
        result = std::string("socket:") + e.what();
    }
    pair.reader.reset(); // unblocks a writer stuck on a full buffer
    // Joined only after the reader is closed, so a writer blocked on a full buffer can finish.
    writer.join();
    return result;
}

} // namespace

TEST(LineFraming, ReadsOneLineWithinTheLimit) {
    // 65,536 bytes of payload; followed by "\n" it is the longest line readLine accepts, and one
    // more byte is refused.
    const std::string limit(65'536, 'a');
    struct Case {
        const char* name;
        std::string bytes;
        std::string expected;
    };
    const Case cases[] = {
        {"one line", "{\"ok\":true}\n", "line:{\"ok\":true}"},
        {"bytes after the line feed are dropped", "first\nsecond\n", "line:first"},
        {"empty line", "\n", "line:"},
        {"exactly 64 KiB", limit + "\n", "line:" + limit},
        {"one byte over", limit + "a\n", "input:Control message exceeds 64 KiB."},
        {"far over without a line feed", std::string(200'000, 'b'), "input:Control message exceeds 64 KiB."},
        {"peer closes before the line feed",
         "{\"ok\":", "socket:Read control response: Connection reset by peer"},
        {"peer closes at once", "", "socket:Read control response: Connection reset by peer"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(readAfterSending(c.bytes), c.expected) << c.name;
}

TEST(LineFraming, ReadTimesOutAndWritingToAGonePeerFailsWithoutASignal) {
    auto pair = socketPair();
    // The two 0.05 s time-outs make a read with nothing sent fail quickly, reported as EAGAIN's
    // text.
    LineFraming::setTimeouts(pair.reader.get(), 0.05, 0.05, "Set time-outs");
    try {
        LineFraming::readLine(pair.reader.get());
        FAIL() << "no time-out";
    } catch (const SocketError& e) {
        EXPECT_STREQ(e.what(), "Read control response: Resource temporarily unavailable");
    }

    // With the reader closed, the writer's next write has no peer.
    pair.reader.reset();
    // Without MSG_NOSIGNAL this would kill the test program with SIGPIPE.
    try {
        LineFraming::writeLine("{}", pair.writer.get());
        FAIL() << "write succeeded";
    } catch (const SocketError& e) {
        EXPECT_STREQ(e.what(), "Write control request: Broken pipe");
    }
}

TEST(LineFraming, AddressRefusesLongPaths) {
    // A 103-character path fits, with its terminating NUL at index 103; a 104-character path is
    // refused.
    const auto fits = LineFraming::address(std::string(103, 'p'));
    EXPECT_EQ(fits.sun_family, AF_UNIX);
    EXPECT_EQ(fits.sun_path[102], 'p');
    EXPECT_EQ(fits.sun_path[103], '\0');
    try {
        LineFraming::address(std::string(104, 'p'));
        FAIL() << "accepted";
    } catch (const InputError& e) {
        EXPECT_EQ(e.text(), "Control socket path is too long.");
    }
}

TEST(LineFraming, RepliesMayBeFarLongerThanRequests) {
    // The bound itself, at a limit that spans several reads of a reply chunk.
    const std::size_t limit = 3 * LineFraming::replyChunkBytes + 17;
    const auto readReply = [limit](int fd) { return LineFraming::readReply(fd, limit); };
    const std::string largest(limit, 'a');
    EXPECT_EQ(readAfterSending(largest + "\n", readReply), "line:" + largest);
    // The refusal text names 32 MiB even though this call passed a smaller limit.
    EXPECT_EQ(readAfterSending(largest + "a\n", readReply), "input:Control reply exceeds 32 MiB.");
    EXPECT_EQ(readAfterSending(std::string(limit + 10'000, 'b'), readReply),
              "input:Control reply exceeds 32 MiB.");

    // The tool's own reader takes replies longer than any request and refuses one byte over 32 MiB.
    const auto readDefaultReply = [](int fd) { return LineFraming::readReply(fd); };
    // 33,554,432 is 32 × 1024 × 1024 bytes.
    static_assert(LineFraming::maximumReplyBytes == 33'554'432);
    // 65,537 bytes is one over the request limit, so a reply this long is accepted while a request
    // of this length is refused below.
    const std::string request(65'537, 'r');
    EXPECT_EQ(readAfterSending(request + "\n", readDefaultReply), "line:" + request);
    EXPECT_EQ(readAfterSending(std::string(LineFraming::maximumReplyBytes + 1, 'a') + "\n", readDefaultReply),
              "input:Control reply exceeds 32 MiB.");
    // A request keeps its own limit.
    EXPECT_EQ(readAfterSending(request + "\n"), "input:Control message exceeds 64 KiB.");
}

TEST(LineFraming, ADeadlineBoundsTheWholeLine) {
    auto pair = socketPair();
    // Each read alone would wait a second, and the writer sends something every 20 ms.
    LineFraming::setTimeouts(pair.reader.get(), 1, 1, "Set time-outs");
    std::atomic<bool> done{false};
    // Sends one byte every 20 ms until told to stop, so no single read ever waits long enough for
    // its own 1 s time-out.
    std::thread trickle([&] {
        while (!done) {
            if (::send(pair.writer.get(), "x", 1, MSG_NOSIGNAL) != 1)
                return;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    });
    const auto started = std::chrono::steady_clock::now();
    std::string outcome;
    try {
        // The 200 ms deadline ends the read even though bytes keep arriving, and it fails with the
        // same EAGAIN text as a time-out.
        outcome =
            "line:" + LineFraming::readLine(pair.reader.get(), started + std::chrono::milliseconds(200));
    } catch (const SocketError& e) {
        outcome = std::string("socket:") + e.what();
    }
    const auto elapsed = std::chrono::steady_clock::now() - started;
    done = true;
    trickle.join();
    EXPECT_EQ(outcome, "socket:Read control response: Resource temporarily unavailable");
    // At least about 200 ms shows the deadline was waited out, and under 800 ms shows the 1 s
    // per-read time-out did not decide the result.
    EXPECT_GE(elapsed, std::chrono::milliseconds(190));
    EXPECT_LT(elapsed, std::chrono::milliseconds(800));

    // Within its deadline a line is read as ever.
    EXPECT_EQ(readAfterSending("{}\n",
                               [](int fd) {
                                   // A two-second deadline leaves ample time for a line that
                                   // arrives at once.
                                   return LineFraming::readLine(fd, std::chrono::steady_clock::now() +
                                                                        std::chrono::seconds(2));
                               }),
              "line:{}");
}

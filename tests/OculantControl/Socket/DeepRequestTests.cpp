/*
 * Sends a server lines nested too deeply to parse and expects each to get the invalidRequest
 * refusal with ok false, without reaching the request handler. After that, one ordinary request
 * must still reach the handler, so the refusals did not stop the server.
 */
#include "OculantControl/Socket/LocalSocketClient.h"
#include "OculantControl/Socket/LocalSocketServer.h"
#include "SocketTestSupport.h"
#include "support/DeepJSON.h"
#include "support/SocketServerThread.h"

#include <atomic>
#include <gtest/gtest.h>
#include <memory>

using namespace oculant;
using namespace oculant::test;

// One line of some tens of kilobytes, nested deep, must be answered like any other bad request
// and leave the server serving.
TEST(LocalSocket, TooDeeplyNestedLinesGetTheInvalidRequestReply) {
    SocketFixtureState s;
    // Shared and atomic because the handler runs on the server's thread while the test thread
    // reads the count.
    auto calls = std::make_shared<std::atomic<int>>(0);
    test::SocketServerThread server(s.endpoint, [calls](const ControlRequest&) {
        ++*calls;
        ControlResponse response;
        response.ok = true;
        return response;
    });
    const std::string deep = nestedArrays(30'000);
    // Nesting as the whole line, as objects, inside a member value, and as a leading member before
    // the action.
    const std::string lines[] = {
        deep,
        nestedObjects(10'000),
        R"({"action":"status","label":)" + deep + R"(,"next":1})",
        withLeadingMember(R"({"action":"status"})", nestedObjects(10'000)),
    };
    const std::string refusal = R"({"code":"invalidRequest","message":"The data is nested too deeply)";
    for (const auto& line : lines) {
        // Keeping each line under 65,536 bytes means the refusal comes from the nesting depth, not
        // from the line-length limit.
        ASSERT_LT(line.size(), 65'536u);
        const auto reply = exchange(s.endpoint.path(), line + "\n");
        EXPECT_TRUE(reply.starts_with(refusal)) << reply;
        EXPECT_TRUE(reply.ends_with(R"(","ok":false})"
                                    "\n"))
            << reply;
    }
    // Zero calls shows every deep line was refused before any handler ran.
    EXPECT_EQ(*calls, 0);
    EXPECT_TRUE(LocalSocketClient::send({}, s.endpoint).ok);
    EXPECT_EQ(*calls, 1);
}

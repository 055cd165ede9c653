#include "e2e/Scratch.h"
#include "support/FakeNotificationServer.h"

#include <gtest/gtest.h>

#include <csignal>

using namespace oculant;
using namespace oculant::test;

namespace {

// The fields of a recorded Notify: id, app name, replaced id, summary, body, actions, thread.
std::vector<std::string> fields(const std::string& line) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    for (std::size_t end; (end = line.find('\t', start)) != std::string::npos; start = end + 1)
        parts.push_back(line.substr(start, end - start));
    parts.push_back(line.substr(start));
    return parts;
}

} // namespace

// The application on a desktop with a notification server, notifications and automation's
// holds reported: a hold from the command line is announced, and so is its end.
TEST(Feedback, CommandLineHoldsAreAnnouncedOnTheDesktop) {
    PrivateBus sessionBus;
    FakeNotificationServer server(sessionBus);
    Scratch scratch{Scratch::Variables{{"OCULANT_SIM_SESSION_BUS", sessionBus.address()}}};
    writeFile(scratch.state.path() / "settings.json",
              "{\"feedback\":{\"notifications\":true,\"includeAutomation\":true}}");
    Subprocess app(bundleProgram("OculantApp"), {}, scratch.environment);
    ASSERT_TRUE(waitFor([&] { return scratch.status().has_value(); }, 30)) << app.standardError();

    const auto on = runProcess(bundleProgram("oculant"), {"on", "--for", "1h", "--label", "Build"},
                               scratch.environment, 30);
    ASSERT_EQ(on.exitStatus, 0) << on.standardError;
    ASSERT_TRUE(waitFor([&] { return server.callsOf("Notify").size() == 1; }, 30)) << app.standardError();
    EXPECT_EQ(fields(server.callsOf("Notify")[0]),
              (std::vector<std::string>{"Notify", "1", "Oculant", "0", "Keeping awake", "Build", "0", "oculant.started"}));

    const auto off = runProcess(bundleProgram("oculant"), {"off"}, scratch.environment, 30);
    ASSERT_EQ(off.exitStatus, 0) << off.standardError;
    ASSERT_TRUE(waitFor([&] { return server.callsOf("Notify").size() == 2; }, 30)) << app.standardError();
    const auto ended = fields(server.callsOf("Notify")[1]);
    ASSERT_EQ(ended.size(), 8u);
    EXPECT_EQ(ended[4], "Awake hold ended");
    EXPECT_EQ(ended[5].rfind("Build: ", 0), 0u) << ended[5];
    EXPECT_EQ(ended[7], "oculant.ended");
    // The last hold's end withdrew the start notice, by the id the server gave it.
    EXPECT_TRUE(waitFor([&] { return server.callsOf("CloseNotification").size() == 1; }, 30));
    EXPECT_EQ(server.callsOf("CloseNotification"), std::vector<std::string>{"CloseNotification\t1"});

    app.signal(SIGTERM);
    EXPECT_TRUE(app.wait(30).has_value());
}

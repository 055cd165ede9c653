#include "OculantControl/Socket/LocalSocketClient.h"
#include "OculantControl/Socket/SocketEndpoint.h"
#include "OculantCore/Holds/StateStore.h"
#include "e2e/Scratch.h"

#include <csignal>
#include <gtest/gtest.h>
#include <sys/wait.h>

using namespace oculant;
using namespace oculant::test;

namespace {

struct AppFixture : Scratch {
    AppFixture() : Scratch(Variables{{"OCULANT_LOG", "error"}}) {}
};

} // namespace

TEST(AppProcess, AnswersOnItsSocketRefusesASecondCopyAndQuitsOnSIGTERM) {
    AppFixture f;
    Subprocess app(bundleProgram("OculantApp"), {}, f.environment);
    ASSERT_TRUE(waitFor([&] { return f.status().has_value(); }, 10)) << app.standardError();

    const auto status = f.status();
    ASSERT_TRUE(status.has_value());
    EXPECT_TRUE(status->ok);
    EXPECT_EQ(status->appPID, app.pid());
    ASSERT_TRUE(status->snapshot.has_value());

    ControlRequest start;
    start.action = ControlAction::start;
    start.duration = 3600;
    start.label = "Build";
    const auto started = LocalSocketClient::send(start, f.endpoint);
    ASSERT_TRUE(started.ok) << started.message.value_or("");
    EXPECT_EQ(StateStore(f.state.path()).load().holds.size(), 1u);

    const auto second = runProcess(bundleProgram("OculantApp"), {}, f.environment, 10);
    EXPECT_NE(second.exitStatus, 0);
    EXPECT_NE(second.standardError.find("Oculant is already running for this state directory."), std::string::npos)
        << second.standardError;

    app.signal(SIGTERM);
    const auto exit = app.wait(10);
    ASSERT_TRUE(exit.has_value());
    EXPECT_TRUE(WIFEXITED(*exit) && WEXITSTATUS(*exit) == 0);
    // An ordinary quit ends every hold.
    EXPECT_TRUE(StateStore(f.state.path()).load().holds.empty());
}

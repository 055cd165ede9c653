#include "OculantControl/Protocol/ControlReplyCode.h"
#include "OculantControl/Socket/LocalSocketClient.h"
#include "OculantControl/Socket/SocketEndpoint.h"
#include "OculantCore/History/HistoryStore.h"
#include "OculantCore/Holds/StateStore.h"
#include "e2e/Scratch.h"
#include "support/ScopedSignalDisposition.h"

#include <csignal>
#include <cstring>
#include <filesystem>
#include <optional>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>

using namespace oculant;
using namespace oculant::test;

namespace {

struct AppFixture : Scratch {
    AppFixture() : Scratch(Variables{{"OCULANT_LOG", "error"}}) {}
};

ControlResponse startHold(const SocketEndpoint& endpoint, const std::string& label) {
    ControlRequest start;
    start.action = ControlAction::start;
    start.duration = 3600;
    start.label = label;
    return LocalSocketClient::send(start, endpoint);
}

// This process's file-size limit, for the programs started meanwhile to inherit.
class ScopedFileSizeLimit {
public:
    explicit ScopedFileSizeLimit(rlim_t bytes) {
        ::getrlimit(RLIMIT_FSIZE, &m_previous);
        const rlimit limit{bytes, m_previous.rlim_max};
        ::setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~ScopedFileSizeLimit() { ::setrlimit(RLIMIT_FSIZE, &m_previous); }

private:
    rlimit m_previous{};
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
    const auto history = HistoryStore(f.state.path(), 2000, 2'097'152).load(Date::systemNow(), 90);
    ASSERT_EQ(history.records().size(), 1u);
    EXPECT_EQ(history.records()[0].endReason, HoldEndReason::quit);
}

TEST(AppProcess, AHangUpQuitsInOrderUnlessItWasIgnoredAtStart) {
    struct Case {
        const char* name;
        void (*disposition)(int);
        bool quits;
    };
    const Case cases[] = {
        {"closed terminal", SIG_DFL, true},
        {"started with nohup", SIG_IGN, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        AppFixture f;
        std::optional<Subprocess> app;
        {
            ScopedSignalDisposition hangUp(SIGHUP, c.disposition);
            app.emplace(bundleProgram("OculantApp"), std::vector<std::string>{}, f.environment);
        }
        ASSERT_TRUE(waitFor([&] { return f.status().has_value(); }, 10)) << app->standardError();
        ASSERT_TRUE(startHold(f.endpoint, "Build").ok);
        ASSERT_TRUE(std::filesystem::exists(f.endpoint.directory()));

        app->signal(SIGHUP);
        if (!c.quits) {
            EXPECT_FALSE(app->wait(0.5).has_value());
            EXPECT_TRUE(f.status().has_value());
            app->signal(SIGTERM);
        }
        const auto exit = app->wait(10);
        ASSERT_TRUE(exit.has_value());
        EXPECT_TRUE(WIFEXITED(*exit) && WEXITSTATUS(*exit) == 0) << *exit;

        // The orderly quit: the socket's folder is gone and the session ended as a quit, not
        // as an interruption found at the next start.
        EXPECT_FALSE(std::filesystem::exists(f.endpoint.directory()));
        EXPECT_TRUE(StateStore(f.state.path()).load().holds.empty());
        const auto history = HistoryStore(f.state.path(), 2000, 2'097'152).load(Date::systemNow(), 90);
        ASSERT_EQ(history.records().size(), 1u);
        EXPECT_EQ(history.records()[0].endReason, HoldEndReason::quit);
    }
}

TEST(AppProcess, AWritePastTheFileSizeLimitFailsTheRequestInsteadOfEndingTheApplication) {
    AppFixture f;
    std::optional<Subprocess> app;
    {
        // Room for the empty state written at start, not for a hold with a long label.
        ScopedFileSizeLimit limit(512);
        app.emplace(bundleProgram("OculantApp"), std::vector<std::string>{}, f.environment);
    }
    ASSERT_TRUE(waitFor([&] { return f.status().has_value(); }, 10)) << app->standardError();

    std::string label;
    for (int i = 0; i < 200; ++i)
        label += "\u20ac";
    ControlResponse started;
    try {
        started = startHold(f.endpoint, label);
    } catch (const std::exception& error) {
        ADD_FAILURE() << error.what();
    }
    // The saves fail (the holds file, the assertion table): the request says so.
    EXPECT_FALSE(started.ok);
    EXPECT_EQ(started.code, std::string(ControlReplyCode::systemFailure));
    EXPECT_TRUE(started.message.has_value());
    EXPECT_TRUE(f.status().has_value());
    EXPECT_EQ(StateStore(f.state.path()).load().holds.size(), 0u); // the old file stays

    app->signal(SIGTERM);
    const auto exit = app->wait(10);
    ASSERT_TRUE(exit.has_value());
    EXPECT_TRUE(WIFEXITED(*exit) && WEXITSTATUS(*exit) == 0)
        << (WIFSIGNALED(*exit) ? strsignal(WTERMSIG(*exit)) : "exit status") << " " << *exit;
}

#include "OculantControl/Protocol/ControlReplyCode.h"
#include "OculantControl/Socket/LocalSocketClient.h"
#include "OculantControl/Socket/SocketEndpoint.h"
#include "OculantCore/History/HistoryStore.h"
#include "OculantCore/Holds/StateStore.h"
#include "e2e/Scratch.h"
#include "support/ScopedSignalDisposition.h"

#include <csignal>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <iterator>
#include <memory>
#include <optional>
#include <gtest/gtest.h>
#include <vector>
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

// The mask of a "Name:\t<hex>" line of /proc/<pid>/status or /proc/<pid>/task/<tid>/status.
std::uint64_t signalMask(const std::filesystem::path& status, const std::string& name) {
    const std::string text = readFile(status);
    const auto line = text.find("\n" + name + ":\t");
    return line == std::string::npos ? ~std::uint64_t(0)
                                     : std::stoull(text.substr(line + name.size() + 3, 16), nullptr, 16);
}

// Whether `pid` ignores signal `number` and the kernel dropped the one sent to it: neither the
// process nor any of its threads has it pending. Such a signal can never reach the application,
// however long it runs.
bool signalDiscarded(pid_t pid, int number) {
    const std::uint64_t bit = std::uint64_t(1) << (number - 1);
    const std::filesystem::path process = "/proc/" + std::to_string(pid);
    if (!(signalMask(process / "status", "SigIgn") & bit) || (signalMask(process / "status", "ShdPnd") & bit))
        return false;
    std::error_code error;
    for (const auto& task : std::filesystem::directory_iterator(process / "task", error)) {
        if (signalMask(task.path() / "status", "SigPnd") & bit)
            return false;
    }
    return !error;
}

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

// Asked for help, the application prints its usage and exits; an option it does not know is
// refused with the usage on standard error. Neither starts Oculant. (An application started by
// mistake keeps running: the run ends at its time limit, not with a status.)
TEST(AppProcess, HelpPrintsTheUsageAndAnUnknownOptionIsRefused) {
    AppFixture f;
    const std::string usage = "Usage: OculantApp [--settings] [LINK...]\n";
    struct Case {
        std::vector<std::string> arguments;
        const char* unknown; // none: the usage on standard output, status 0
    };
    const Case cases[] = {
        {{"--help"}, nullptr},
        {{"-h"}, nullptr},
        {{"--settings", "--help"}, nullptr},
        {{"--bogus"}, "--bogus"},
        {{"--settings", "-x"}, "-x"},
        {{"oculant://start?duration=1h", "--setting"}, "--setting"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments.back());
        const auto run = runProcess(bundleProgram("OculantApp"), c.arguments, f.environment, 10);
        if (!c.unknown) {
            EXPECT_EQ(run.exitStatus, 0) << run.standardError;
            EXPECT_EQ(run.standardOutput.rfind(usage, 0), 0u) << run.standardOutput;
            EXPECT_NE(run.standardOutput.find("  --install-desktop-entry"), std::string::npos);
            EXPECT_EQ(run.standardError, "");
        } else {
            EXPECT_GT(run.exitStatus, 0) << run.standardError;
            EXPECT_NE(run.standardError.find("OculantApp: unknown option " + std::string(c.unknown) + "\n" + usage),
                      std::string::npos)
                << run.standardError;
            EXPECT_EQ(run.standardOutput, "");
        }
        EXPECT_FALSE(f.status().has_value()) << "nothing was started";
    }
}

// The options are read before the display is opened: an unknown one is refused with the usage
// (status 2) whatever else is given, the desktop entry included, and also where no display can
// be reached.
TEST(AppProcess, AnUnknownOptionIsRefusedBeforeAnythingElse) {
    TempDir data;
    const std::string refusal = "OculantApp: unknown option --bogus\nUsage: OculantApp [--settings] [LINK...]\n";
    const struct {
        const char* name;
        std::vector<std::string> arguments;
        Scratch::Variables variables;
    } cases[] = {
        {"before the desktop entry", {"--bogus", "--install-desktop-entry"}, {}},
        {"after the desktop entry", {"--install-desktop-entry", "--bogus"}, {}},
        {"beside help", {"--help", "--bogus"}, {}},
        {"without a reachable display",
         {"--bogus"},
         {{"QT_QPA_PLATFORM", std::nullopt}, {"WAYLAND_DISPLAY", std::nullopt}, {"DISPLAY", "unix:/nonexistent/X7919"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Scratch::Variables variables = c.variables;
        variables["XDG_DATA_HOME"] = data.path().string();
        Scratch f(variables);
        const auto run = runProcess(bundleProgram("OculantApp"), c.arguments, f.environment, 10);
        EXPECT_EQ(run.exitStatus, 2) << run.standardError;
        EXPECT_EQ(run.standardError.rfind(refusal, 0), 0u) << run.standardError;
        EXPECT_EQ(run.standardOutput, "");
        EXPECT_FALSE(std::filesystem::exists(data.path() / "applications")) << "the desktop entry was written";
        EXPECT_FALSE(f.status().has_value()) << "nothing was started";
    }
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
            EXPECT_TRUE(signalDiscarded(app->pid(), SIGHUP));
            EXPECT_TRUE(f.status().has_value());
            EXPECT_FALSE(app->wait(0).has_value());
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

// Every signal that would otherwise end the application unasked runs the orderly quit; an
// ignored one (at start, or PIPE, which the application ignores itself) leaves it running. The
// applications run side by side, one per row.
TEST(AppProcess, EverySignalThatWouldEndTheApplicationQuitsInOrder) {
    struct Case {
        const char* name;
        int number;
        void (*disposition)(int);
        bool quits;
    };
    const Case cases[] = {
        {"QUIT", SIGQUIT, SIG_DFL, true},
        {"USR1", SIGUSR1, SIG_DFL, true},
        {"USR2", SIGUSR2, SIG_DFL, true},
        {"ALRM", SIGALRM, SIG_DFL, true},
        {"XCPU", SIGXCPU, SIG_DFL, true},
        {"VTALRM", SIGVTALRM, SIG_DFL, true},
        {"PROF", SIGPROF, SIG_DFL, true},
        {"POLL", SIGPOLL, SIG_DFL, true},
        {"STKFLT", SIGSTKFLT, SIG_DFL, true},
        {"PWR", SIGPWR, SIG_DFL, true},
        {"RTMIN", SIGRTMIN, SIG_DFL, true},
        {"RTMIN+5", SIGRTMIN + 5, SIG_DFL, true},
        {"RTMAX", SIGRTMAX, SIG_DFL, true},
        {"QUIT ignored at start (a shell's background job)", SIGQUIT, SIG_IGN, false},
        {"USR1 ignored at start", SIGUSR1, SIG_IGN, false},
        {"PIPE", SIGPIPE, SIG_DFL, false},
    };
    struct Run {
        std::unique_ptr<AppFixture> fixture = std::make_unique<AppFixture>();
        std::optional<Subprocess> app;
    };
    std::vector<Run> runs(std::size(cases));
    for (std::size_t i = 0; i < runs.size(); ++i) {
        ScopedSignalDisposition disposition(cases[i].number, cases[i].disposition);
        runs[i].app.emplace(bundleProgram("OculantApp"), std::vector<std::string>{},
                            runs[i].fixture->environment);
    }
    for (std::size_t i = 0; i < runs.size(); ++i) {
        SCOPED_TRACE(cases[i].name);
        auto& f = *runs[i].fixture;
        ASSERT_TRUE(waitFor([&] { return f.status().has_value(); }, 20)) << runs[i].app->standardError();
        ASSERT_TRUE(startHold(f.endpoint, "Build").ok);
        ASSERT_TRUE(std::filesystem::exists(f.endpoint.directory()));
        runs[i].app->signal(cases[i].number);
    }
    for (std::size_t i = 0; i < runs.size(); ++i) {
        SCOPED_TRACE(cases[i].name);
        auto& f = *runs[i].fixture;
        auto& app = *runs[i].app;
        if (!cases[i].quits) {
            EXPECT_TRUE(signalDiscarded(app.pid(), cases[i].number));
            EXPECT_TRUE(f.status().has_value());
            EXPECT_FALSE(app.wait(0).has_value());
            app.signal(SIGTERM);
        }
        const auto exit = app.wait(10);
        ASSERT_TRUE(exit.has_value());
        EXPECT_TRUE(WIFEXITED(*exit) && WEXITSTATUS(*exit) == 0)
            << (WIFSIGNALED(*exit) ? strsignal(WTERMSIG(*exit)) : "exit status") << " " << *exit;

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

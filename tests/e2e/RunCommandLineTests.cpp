#include "OculantControl/Protocol/ControlResponse.h"
#include "OculantControl/Protocol/WireJSON.h"
#include "OculantControl/Socket/LocalSocketClient.h"
#include "OculantControl/Socket/SocketEndpoint.h"
#include "OculantCore/Holds/StateStore.h"
#include "OculantCore/Holds/WakeError.h"
#include "OculantPlatform/Foundation/Files.h"
#include "e2e/Scratch.h"

#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <map>
#include <sstream>
#include <sys/wait.h>
#include <unistd.h>

using namespace oculant;
using namespace oculant::test;

namespace {


// `oculant run` as a user runs it, with fresh state and simulated-Mac directories.
struct RunFixture : Scratch {
    TempDir scratch;

    RunFixture() { EXPECT_EQ(simulate({"init", sim.path().string()}), 0); }

    int simulate(const std::vector<std::string>& arguments) const {
        return runProcess(simulatorProgram(), arguments, environment).exitStatus;
    }
    ProcessResult oculant(const std::vector<std::string>& arguments) const {
        return runProcess(bundleProgram("oculant"), arguments, environment, 20);
    }
    // A command that says when it runs and then waits for "release".
    std::vector<std::string> gatedRun(const std::vector<std::string>& options) const {
        std::vector<std::string> arguments{"run"};
        arguments.insert(arguments.end(), options.begin(), options.end());
        arguments.insert(arguments.end(), {"--", "sh", "-c", "touch \"$1\"; while [ ! -e \"$2\" ]; do sleep 0.01; done",
                                           "sh", (scratch / "started").string(), (scratch / "release").string()});
        return arguments;
    }
    bool started() const {
        return waitFor([&] { return std::filesystem::exists(scratch / "started"); }, 10);
    }
};

bool exitedWith(const std::optional<int>& status, int code) {
    return status && WIFEXITED(*status) && WEXITSTATUS(*status) == code;
}

} // namespace

TEST(RunCommandLine, ExitStatusesOfTheCommand) {
    RunFixture r;
    EXPECT_EQ(r.oculant({"run", "--", "sh", "-c", "exit 7"}).exitStatus, 7);
    EXPECT_EQ(r.oculant({"run", "--", "false"}).exitStatus, 1);
    EXPECT_EQ(r.oculant({"run", "--", "sh", "-c", "kill -KILL $$"}).exitStatus, 137);
    const auto missing = r.oculant({"run", "--", "no-such-command-here"});
    EXPECT_EQ(missing.exitStatus, 1);
    EXPECT_EQ(missing.standardError, "oculant: Couldn't start no-such-command-here: No such file or directory.\n");

    // The command inherits the tool's standard streams, and starts with no signal blocked or
    // ignored even when the tool was started with SIGINT and SIGTERM ignored. A SIGHUP ignored
    // by nohup stays ignored.
    const auto signals = runProcess(
        "/bin/sh", {"-c", "trap '' INT TERM HUP; exec \"$0\" run -- grep -E '^Sig(Blk|Ign)' /proc/self/status",
                    bundleProgram("oculant").string()},
        r.environment);
    EXPECT_EQ(signals.exitStatus, 0) << signals.standardError;
    std::istringstream lines(signals.standardOutput);
    std::map<std::string, unsigned long long> masks;
    for (std::string line; std::getline(lines, line);)
        masks[line.substr(0, line.find(':'))] = std::stoull(line.substr(line.find('\t') + 1), nullptr, 16);
    const unsigned long long interruptAndTerminate = (1ull << (SIGINT - 1)) | (1ull << (SIGTERM - 1));
    ASSERT_EQ(masks.size(), 2u) << signals.standardOutput;
    EXPECT_EQ(masks["SigBlk"], 0u) << signals.standardOutput;
    EXPECT_EQ(masks["SigIgn"] & interruptAndTerminate, 0u) << signals.standardOutput;
    EXPECT_NE(masks["SigIgn"] & (1ull << (SIGHUP - 1)), 0u) << signals.standardOutput;
}

TEST(RunCommandLine, AWritePastTheFileSizeLimitFailsInsteadOfEndingTheTool) {
    RunFixture r;
    const std::string tool = bundleProgram("oculant").string();
    // No room for any file: the run's own assertion cannot be written, so the command never
    // starts and the tool says why, leaving no partial file behind.
    const auto limited = runProcess(
        "/bin/sh", {"-c", "ulimit -f 0; exec \"$0\" run -- touch \"$1\"", tool, (r.scratch / "ran").string()},
        r.environment);
    EXPECT_EQ(limited.exitStatus, 1) << limited.standardError;
    EXPECT_FALSE(std::filesystem::exists(r.scratch / "ran"));
    for (const auto& entry : std::filesystem::recursive_directory_iterator(r.sim.path()))
        EXPECT_FALSE(isAtomicWriteTemporaryName(entry.path().filename().string())) << entry.path();

    // The tool ignores SIGXFSZ for itself only: the command starts with the disposition the
    // tool was given.
    struct Case {
        const char* name;
        const char* setup;
        bool ignoredInCommand;
    };
    const Case cases[] = {
        {"default", "", false},
        {"ignored by the caller", "trap '' XFSZ; ", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto status = runProcess(
            "/bin/sh", {"-c", std::string(c.setup) + "exec \"$0\" run -- grep '^SigIgn' /proc/self/status", tool},
            r.environment);
        ASSERT_EQ(status.exitStatus, 0) << status.standardError;
        const std::string& line = status.standardOutput;
        ASSERT_EQ(line.rfind("SigIgn:", 0), 0u) << line;
        const unsigned long long ignored = std::stoull(line.substr(line.find('\t') + 1), nullptr, 16);
        EXPECT_EQ((ignored >> (SIGXFSZ - 1)) & 1, c.ignoredInCommand ? 1u : 0u) << line;
    }
}

TEST(RunCommandLine, InterruptsReachTheCommand) {
    for (const auto& [number, status] : std::vector<std::pair<int, int>>{{SIGINT, 130}, {SIGTERM, 143}}) {
        RunFixture r;
        Subprocess tool(bundleProgram("oculant"),
                        {"run", "--", "sh", "-c", "touch \"$1\"; exec sleep 10", "sh", (r.scratch / "started").string()},
                        r.environment);
        ASSERT_TRUE(r.started()) << tool.standardError();
        tool.signal(number);
        // The tool survives the signal, passes it on, and exits with what the command died of.
        EXPECT_TRUE(exitedWith(tool.wait(5), status)) << strsignal(number) << tool.standardError();
    }
}

TEST(RunCommandLine, CtrlCInTheTerminalReachesTheCommandOnce) {
    RunFixture r;
    // The tool runs in a terminal of its own, as the session leader in the foreground group.
    const int terminal = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(terminal, 0);
    ASSERT_EQ(::grantpt(terminal), 0);
    ASSERT_EQ(::unlockpt(terminal), 0);
    const std::string side = ::ptsname(terminal);

    // A command that records its SIGINTs and SIGTERMs (bash runs a trap once for each) while it
    // runs busily until released.
    const std::string program = bundleProgram("oculant").string();
    std::vector<std::string> arguments{
        program, "run", "--", "bash", "-c",
        "trap 'echo INT >> \"$2\"' INT; trap 'echo TERM >> \"$2\"' TERM; touch \"$1\"; "
        "while [ ! -e \"$3\" ]; do :; done",
        "sh",
        (r.scratch / "started").string(), (r.scratch / "count").string(), (r.scratch / "release").string()};
    std::vector<char*> argv;
    for (auto& argument : arguments)
        argv.push_back(argument.data());
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (auto& entry : r.environment)
        envp.push_back(entry.data());
    envp.push_back(nullptr);

    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        ::setsid();
        const int descriptor = ::open(side.c_str(), O_RDWR); // becomes the controlling terminal
        ::dup2(descriptor, 0);
        ::dup2(descriptor, 1);
        ::dup2(descriptor, 2);
        ::execve(argv[0], argv.data(), envp.data());
        ::_exit(127);
    }
    const auto reap = [&](double seconds) -> std::optional<int> {
        int status = 0;
        if (waitFor([&] { return ::waitpid(pid, &status, WNOHANG) == pid; }, seconds))
            return status;
        return std::nullopt;
    };

    EXPECT_TRUE(r.started());
    ASSERT_EQ(::write(terminal, "\x03", 1), 1); // Ctrl-C
    EXPECT_TRUE(waitFor([&] { return std::filesystem::exists(r.scratch / "count"); }, 5));
    // A SIGTERM from another process is passed on, after anything the tool had to pass on
    // before: once it has arrived, so has a second SIGINT, had there been one.
    ASSERT_EQ(::kill(pid, SIGTERM), 0);
    EXPECT_TRUE(
        waitFor([&] { return readFile(r.scratch / "count").find("TERM\n") != std::string::npos; }, 5));
    writeFile(r.scratch / "release", "");
    auto status = reap(5);
    if (!status) {
        ::kill(pid, SIGKILL);
        status = reap(5);
    }
    ::close(terminal);
    EXPECT_TRUE(exitedWith(status, 0));
    EXPECT_EQ(readFile(r.scratch / "count"), "INT\nTERM\n");
}

TEST(RunCommandLine, SafetyLimitsRefuseBeforeTheCommandStarts) {
    {
        RunFixture r;
        ASSERT_EQ(r.simulate({"low-power-mode", "on"}), 0);
        const auto result = r.oculant({"run", "--", "touch", (r.scratch / "ran").string()});
        EXPECT_EQ(result.exitStatus, 1);
        EXPECT_EQ(result.standardError,
                  "oculant: " + std::string(WakeError::description(WakeError::Code::lowPowerMode)) + "\n");
        EXPECT_FALSE(std::filesystem::exists(r.scratch / "ran"));
        EXPECT_EQ(r.oculant({"run", "--override-low-power", "--", "true"}).exitStatus, 0);
    }
    {
        RunFixture r;
        ASSERT_EQ(r.simulate({"battery", "20"}), 0);
        ASSERT_EQ(r.simulate({"power", "battery"}), 0);
        writeFile(r.state / "settings.json", R"({"batteryFloor": 25})");
        const auto result = r.oculant({"run", "--", "touch", (r.scratch / "ran").string()});
        EXPECT_EQ(result.exitStatus, 1);
        EXPECT_EQ(result.standardError,
                  "oculant: " + std::string(WakeError::description(WakeError::Code::lowBattery)) + "\n");
        EXPECT_FALSE(std::filesystem::exists(r.scratch / "ran"));
        // On a power adapter the floor does not apply.
        ASSERT_EQ(r.simulate({"power", "ac"}), 0);
        EXPECT_EQ(r.oculant({"run", "--", "true"}).exitStatus, 0);
    }
}

TEST(RunCommandLine, WithTheApplicationARunnerHoldLastsAsLongAsTheCommand) {
    RunFixture r;
    Subprocess app(bundleProgram("OculantApp"), {}, r.environment);
    ASSERT_TRUE(waitFor([&] { return r.status().has_value(); }, 10))
        << app.standardError();

    Subprocess tool(bundleProgram("oculant"), r.gatedRun({"--label", "Tests"}), r.environment);
    ASSERT_TRUE(r.started()) << tool.standardError();

    const auto status = WireJSON::decode<ControlResponse>(r.oculant({"status", "--json"}).standardOutput);
    ASSERT_TRUE(status.snapshot.has_value());
    ASSERT_EQ(status.snapshot->holds.size(), 1u);
    const Hold hold = status.snapshot->holds[0];
    EXPECT_EQ(hold.source, HoldSource::runner);
    EXPECT_EQ(hold.label, "Tests");

    // Both the run's own assertion and the application's are listed; only the latter starred.
    const auto assertions = r.oculant({"status", "--assertions"}).standardOutput;
    EXPECT_NE(assertions.find("  oculant (" + std::to_string(tool.pid()) + ")  PreventUserIdleSystemSleep  \"Oculant: Tests\""),
              std::string::npos)
        << assertions;
    EXPECT_NE(assertions.find("* OculantApp (" + std::to_string(app.pid()) + ")"), std::string::npos) << assertions;

    // The hold is renewed every second.
    EXPECT_TRUE(waitFor(
        [&] {
            const auto holds = StateStore(r.state.path()).load().holds;
            return holds.size() == 1 && holds[0].expiry > hold.expiry;
        },
        3));

    writeFile(r.scratch / "release", "");
    EXPECT_TRUE(exitedWith(tool.wait(5), 0)) << tool.standardError();
    EXPECT_TRUE(tool.standardError().empty()) << tool.standardError();
    EXPECT_EQ(r.oculant({"status"}).standardOutput, "Sleeping normally.\n");
    EXPECT_EQ(r.oculant({"status", "--assertions"}).standardOutput.find("oculant ("), std::string::npos);

    app.signal(SIGTERM);
    EXPECT_TRUE(app.wait(10).has_value());
}

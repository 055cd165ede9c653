#include "OculantCore/ClosedLid/Power/ClosedLidPowerError.h"
#include "OculantCore/Processes/BoundedProcess.h"
#include "OculantCore/Processes/ProcessError.h"
#include "OculantPlatform/Processes/RunningProcess.h"

#include "support/Elapsed.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace oculant;
using oculant::test::secondsSince;

namespace {

// Shell scripts are only how these tests make children that misbehave on purpose.
ProcessOutcome shell(const std::string& script, double timeout = 2,
                     BoundedProcess::StandardError error = BoundedProcess::StandardError::capture,
                     const std::optional<BoundedProcess::Environment>& environment = std::nullopt) {
    return BoundedProcess::run("/bin/sh", {"-c", script}, timeout, error, environment);
}

// True when this process has no child left, reaped or not.
bool noChildren() {
    siginfo_t info{};
    return ::waitid(P_ALL, 0, &info, WEXITED | WNOHANG | WNOWAIT) == -1 && errno == ECHILD;
}

std::vector<std::string> split(const std::string& text, char separator) {
    std::vector<std::string> parts;
    std::string part;
    for (char c : text) {
        if (c == separator) {
            if (!part.empty())
                parts.push_back(part);
            part.clear();
        } else {
            part.push_back(c);
        }
    }
    if (!part.empty())
        parts.push_back(part);
    return parts;
}

} // namespace

TEST(BoundedProcess, ReportsTheExitStatusPromptly) {
    const auto start = std::chrono::steady_clock::now();
    const auto outcome = BoundedProcess::run("/bin/true", {}, 2);
    // Well before the 2-s deadline, however loaded the machine is.
    EXPECT_LT(secondsSince(start), 1.5);
    EXPECT_EQ(outcome.status, 0);
    EXPECT_FALSE(outcome.timedOut);
    EXPECT_GT(outcome.processID, 0);
    EXPECT_TRUE(outcome.standardError.empty());

    // The end of a child that runs a while is waited for, and noticed when it comes rather
    // than at the deadline.
    const auto sleeper = std::chrono::steady_clock::now();
    EXPECT_EQ(BoundedProcess::run("/bin/sleep", {"0.1"}, 2).status, 0);
    const double elapsed = secondsSince(sleeper);
    EXPECT_GE(elapsed, 0.1);
    EXPECT_LT(elapsed, 1.5);

    const std::pair<const char*, int> statuses[] = {
        {"exit 3", 3}, {"exit 255", 255}, {"kill -USR1 $$", SIGUSR1}, {"echo oops >&2; exit 1", 1}};
    for (const auto& [script, status] : statuses) {
        const auto result = shell(script);
        EXPECT_EQ(result.status, status) << script;
        EXPECT_FALSE(result.timedOut) << script;
    }
    EXPECT_EQ(shell("echo oops >&2; exit 1").standardError, "oops\n");
    EXPECT_TRUE(noChildren());
}

TEST(BoundedProcess, StopsAChildAtTheDeadline) {
    struct Case {
        const char* name;
        std::string script;
        double timeout;
        int status;
        double atLeast;
        double below;
    };
    // The upper bounds only tell "stopped at the deadline" from "ran its 5 seconds", so a busy
    // machine does not fail them; the shells that set a trap get half a second to start.
    const Case cases[] = {
        // SIGTERM at the deadline ends an ordinary child.
        {"terminated", "exec /bin/sleep 5", 0.1, SIGTERM, 0.1, 2},
        // A timeout of 0 sends SIGTERM at the first check.
        {"zero timeout", "exec /bin/sleep 5", 0, SIGTERM, 0, 2},
        // A child that ignores SIGTERM is killed 0.15 s later.
        {"ignores SIGTERM", "trap '' TERM; exec /bin/sleep 5", 0.5, SIGKILL, 0.65, 2.5},
        // A child that handles SIGTERM within the grace reports its own status.
        {"handles SIGTERM", "trap 'kill $!; exit 7' TERM; /bin/sleep 5 & wait", 0.5, 7, 0.5, 2.5},
    };
    for (const auto& c : cases) {
        const auto start = std::chrono::steady_clock::now();
        const auto outcome = shell(c.script, c.timeout);
        const double elapsed = secondsSince(start);
        EXPECT_TRUE(outcome.timedOut) << c.name;
        EXPECT_EQ(outcome.status, c.status) << c.name;
        EXPECT_GE(elapsed, c.atLeast) << c.name;
        EXPECT_LT(elapsed, c.below) << c.name;
    }
}

TEST(BoundedProcess, DrainsStandardErrorWhileTheChildRuns) {
    // Far more than a pipe holds: the child must not block, and only the first 8,192 bytes stay.
    const auto outcome =
        shell("printf 'first line\\n' >&2; head -c 1000000 /dev/zero | tr '\\000' x >&2; exit 0", 2);
    EXPECT_FALSE(outcome.timedOut);
    EXPECT_EQ(outcome.status, 0);
    ASSERT_EQ(outcome.standardError.size(), BoundedProcess::standardErrorLimit);
    EXPECT_EQ(outcome.standardError.substr(0, 11), "first line\n");
    EXPECT_EQ(outcome.standardError.find_first_not_of('x', 11), std::string::npos);

    // Discarded error text goes to the null device, which never fills either.
    const auto discarded = shell("head -c 1000000 /dev/zero >&2", 2, BoundedProcess::StandardError::discard);
    EXPECT_FALSE(discarded.timedOut);
    EXPECT_TRUE(discarded.standardError.empty());

    // A grandchild that keeps the pipe open does not hold the call past the child's end: it
    // still runs when the call returns, which is well before its sleep could have ended.
    const auto start = std::chrono::steady_clock::now();
    const auto orphaned = shell("/bin/sleep 30 & echo left $! >&2", 2);
    EXPECT_LT(secondsSince(start), 15);
    EXPECT_FALSE(orphaned.timedOut);
    EXPECT_EQ(orphaned.status, 0);
    ASSERT_EQ(orphaned.standardError.substr(0, 5), "left ");
    const pid_t grandchild = static_cast<pid_t>(std::atoi(orphaned.standardError.c_str() + 5));
    ASSERT_GT(grandchild, 0) << orphaned.standardError;
    EXPECT_EQ(orphaned.standardError, "left " + std::to_string(grandchild) + "\n");
    EXPECT_TRUE(RunningProcess::startTime(grandchild).has_value()) << "the grandchild ended first";
    ::kill(grandchild, SIGKILL);
}

TEST(BoundedProcess, ChildGetsOnlyTheStandardDescriptors) {
    // A descriptor this process leaves inheritable must still not reach the child.
    const int leaked = ::open("/dev/null", O_RDONLY);
    ASSERT_GE(leaked, 0);
    const int high = ::fcntl(leaked, F_DUPFD, 40);
    ASSERT_GE(high, 40);

    // (A redirection on a single command would make the shell save a descriptor of its own.)
    const auto outcome =
        shell("out=$(readlink /proc/$$/fd/1); exec 1>&2; echo \"$out\"; readlink /proc/$$/fd/0; "
              "ls /proc/$$/fd");
    ::close(leaked);
    ::close(high);
    EXPECT_EQ(outcome.status, 0);
    const auto lines = split(outcome.standardError, '\n');
    EXPECT_EQ(lines, (std::vector<std::string>{"/dev/null", "/dev/null", "0", "1", "2"}));
}

TEST(BoundedProcess, EnvironmentIsEmptyExplicitOrInherited) {
    // The shell's initial environment block is exactly what the child was given.
    const std::string script = "tr '\\000' '\\n' < /proc/$$/environ >&2";
    EXPECT_EQ(
        shell(script, 2, BoundedProcess::StandardError::capture, BoundedProcess::Environment{}).standardError,
        "");
    EXPECT_EQ(shell(script, 2, BoundedProcess::StandardError::capture,
                    BoundedProcess::Environment{{"LANG", "C"}, {"OCULANT_PROBE", "a b"}})
                  .standardError,
              "LANG=C\nOCULANT_PROBE=a b\n");

    ASSERT_EQ(::setenv("OCULANT_INHERITED_PROBE", "yes", 1), 0);
    const auto inherited = split(shell(script).standardError, '\n');
    ::unsetenv("OCULANT_INHERITED_PROBE");
    EXPECT_NE(std::find(inherited.begin(), inherited.end(), "OCULANT_INHERITED_PROBE=yes"), inherited.end());
}

TEST(BoundedProcess, ArgumentsAreNeverInterpretedByAShell) {
    const auto outcome =
        BoundedProcess::run("/bin/sh", {"-c", "printf '%s|' \"$0\" \"$@\" >&2", "x", "$(id)", "a b;c"}, 2,
                            BoundedProcess::StandardError::capture);
    EXPECT_EQ(outcome.standardError, "x|$(id)|a b;c|");
}

TEST(BoundedProcess, StartFailuresSpawnNothing) {
    const test::TempDir directory;
    const auto notExecutable = directory / "script";
    test::writeFile(notExecutable, "#!/bin/sh\n");
    ::chmod(notExecutable.c_str(), 0644);

    ASSERT_TRUE(noChildren());
    const std::pair<std::string, int> cases[] = {{"/nonexistent/oculant-missing", ENOENT},
                                                 {directory.path().string(), EACCES},
                                                 {notExecutable.string(), EACCES},
                                                 {"bin/true", EINVAL}};
    for (const auto& [path, errorNumber] : cases) {
        try {
            BoundedProcess::run(path, {}, 1);
            ADD_FAILURE() << path << " started";
        } catch (const ProcessError& error) {
            EXPECT_EQ(error.errorNumber(), errorNumber) << path;
            const std::string message = error.what();
            EXPECT_NE(message.find(path), std::string::npos) << message;
            EXPECT_EQ(message.back(), '.') << message;
        }
    }
    EXPECT_TRUE(noChildren());
}

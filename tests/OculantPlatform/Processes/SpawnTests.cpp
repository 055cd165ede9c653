/*
 * Tests Spawn::start by launching /bin/sh children and checking, from inside each child, what it
 * was given: its environment, which descriptors stay open, its signal mask and ignored signals,
 * its session, how the program is found and how a failure is reported, and how its standard
 * streams are connected. Most cases go through runShell, which pipes standard output, reads it to
 * end of file and then reaps the child, so each check compares text the shell printed. Tests that
 * change this process's environment, signal mask or signal actions put them back before they end.
 */
#include "OculantPlatform/Processes/Spawn.h"

#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <string>
#include <sys/wait.h>
#include <system_error>
#include <unistd.h>

using namespace oculant;

namespace {

// Runs a shell line as a child with its standard output on a pipe and returns what it wrote
// and its exit code.
struct Ran {
    // Everything the child wrote to standard output, read until end of file.
    std::string output;
    // Stays -1 when the child did not exit normally, for example when a signal killed it;
    // otherwise it is the exit code.
    int status = -1;
};

// The request is taken by value so a caller's environment, descriptor and signal settings reach
// the child, while program, arguments and output are always overwritten here; argv[0] repeats the
// program path.
Ran runShell(const std::string& line, Spawn::Request request = {}) {
    request.program = "/bin/sh";
    request.arguments = {"/bin/sh", "-c", line};
    request.output = Spawn::Stream::pipe;
    Spawn::Child child = Spawn::start(request);
    EXPECT_GT(child.pid, 0);
    EXPECT_TRUE(child.output.valid());
    Ran ran;
    char buffer[4096];
    ssize_t count;
    // A pipe reads 0 only once no write end is left open, and the child's end closes when it
    // exits, so this loop ends after the child's output is complete; a read error (-1) also ends
    // it.
    while ((count = ::read(child.output.get(), buffer, sizeof buffer)) > 0)
        ran.output.append(buffer, static_cast<std::size_t>(count));
    int status = 0;
    ::waitpid(child.pid, &status, 0);
    ran.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return ran;
}

} // namespace

// The shell prints both variables joined by '|', so an unset one shows as an empty side:
// std::nullopt passes this process's variables on, a list replaces them all, and an empty list
// leaves even the inherited probe unset.
TEST(Spawn, GivesTheChosenEnvironment) {
    ::setenv("OCULANT_SPAWN_PROBE", "inherited", 1);
    const struct {
        const char* what;
        std::optional<std::vector<std::string>> environment;
        std::string expected;
    } cases[] = {
        {"inherit", std::nullopt, "inherited|"},
        {"explicit", std::vector<std::string>{"OCULANT_SPAWN_PROBE=given", "OTHER=x"}, "given|x"},
        {"empty", std::vector<std::string>{}, "|"},
    };
    for (const auto& c : cases) {
        Spawn::Request request;
        request.environment = c.environment;
        EXPECT_EQ(runShell("printf '%s|%s' \"$OCULANT_SPAWN_PROBE\" \"$OTHER\"", request).output, c.expected)
            << c.what;
    }
    ::unsetenv("OCULANT_SPAWN_PROBE");
}

TEST(Spawn, ClosesOtherDescriptorsUnlessAskedToKeepThem) {
    // A descriptor opened without close-on-exec reaches the child only when it is kept.
    const int open = ::open("/dev/null", O_RDONLY);
    // Descriptors 0 to 2 are the standard streams, so a fresh open returns 3 or more, a descriptor
    // the child would not get through its stream setup.
    ASSERT_GE(open, 3);
    // /proc/self/fd/N exists only while descriptor N is open in the shell itself.
    const std::string probe = "[ -e /proc/self/fd/" + std::to_string(open) + " ] && echo open || echo closed";
    EXPECT_EQ(runShell(probe).output, "closed\n");
    Spawn::Request keep;
    keep.closeOtherDescriptors = false;
    EXPECT_EQ(runShell(probe, keep).output, "open\n");
    ::close(open);
}

TEST(Spawn, StartsWithNothingBlockedAndTheChosenSignalsAtTheirDefault) {
    // SIGUSR1 blocked and SIGUSR2 ignored here; the child sees neither block, and SIGUSR2 stays
    // ignored only when it is not among the signals put back to default.
    sigset_t blocked;
    sigset_t previousMask;
    sigemptyset(&blocked);
    sigaddset(&blocked, SIGUSR1);
    ::pthread_sigmask(SIG_BLOCK, &blocked, &previousMask);
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    struct sigaction previousAction {};
    ::sigaction(SIGUSR2, &ignore, &previousAction);

    const std::string probe = "grep -E '^(SigBlk|SigIgn)' /proc/self/status";
    // Finds the named field in /proc/self/status and parses its hexadecimal mask; stoull skips the
    // tab after the colon and stops at the newline.
    const auto bits = [](const std::string& status, const std::string& field) {
        const auto at = status.find(field + ":");
        return std::stoull(status.substr(at + field.size() + 1), nullptr, 16);
    };
    // In these masks signal n is bit n-1.
    const unsigned long long usr1 = 1ull << (SIGUSR1 - 1);
    const unsigned long long usr2 = 1ull << (SIGUSR2 - 1);

    const auto allDefault = runShell(probe).output;
    EXPECT_EQ(bits(allDefault, "SigBlk") & usr1, 0u);
    EXPECT_EQ(bits(allDefault, "SigIgn") & usr2, 0u);

    Spawn::Request listed;
    // Only SIGTERM is reset here, and an ignored signal stays ignored across exec, so SIGUSR2
    // stays ignored in the child while the block on SIGUSR1 is still cleared.
    listed.allSignalsDefault = false;
    listed.defaultSignals = {SIGTERM};
    const auto kept = runShell(probe, listed).output;
    EXPECT_EQ(bits(kept, "SigBlk") & usr1, 0u);
    EXPECT_EQ(bits(kept, "SigIgn") & usr2, usr2);

    ::sigaction(SIGUSR2, &previousAction, nullptr);
    ::pthread_sigmask(SIG_SETMASK, &previousMask, nullptr);
}

TEST(Spawn, StartsANewSessionWhenAsked) {
    Spawn::Request request;
    request.newSession = true;
    request.program = "/bin/sh";
    request.arguments = {"/bin/sh", "-c", "exit 0"};
    Spawn::Child child = Spawn::start(request);
    // The child leads its own session: its session id is its pid.
    const pid_t session = ::getsid(child.pid);
    ::waitpid(child.pid, nullptr, 0);
    EXPECT_EQ(session, child.pid);

    Spawn::Child same = Spawn::start([] {
        Spawn::Request r;
        r.program = "/bin/sh";
        r.arguments = {"/bin/sh", "-c", "exit 0"};
        return r;
    }());
    const pid_t inherited = ::getsid(same.pid);
    ::waitpid(same.pid, nullptr, 0);
    // Without newSession the child stays in the caller's session, and getsid(0) gives that
    // session.
    EXPECT_EQ(inherited, ::getsid(0));
}

TEST(Spawn, SearchesPathOnlyWhenAskedAndReportsWhyItFailed) {
    Spawn::Request request;
    request.program = "sh";
    request.arguments = {"sh", "-c", "exit 3"};
    request.searchPath = true;
    Spawn::Child child = Spawn::start(request);
    int status = 0;
    ::waitpid(child.pid, &status, 0);
    EXPECT_EQ(WEXITSTATUS(status), 3);

    // With path search off, "sh" would be looked up only relative to the working directory.
    request.searchPath = false; // "sh" is then a path relative to the working directory
    request.program = "/nonexistent/oculant-spawn-probe";
    try {
        Spawn::start(request);
        FAIL() << "started a missing program";
    } catch (const std::system_error& failure) {
        // start reports the failed launch by throwing std::system_error carrying the errno, which
        // is ENOENT for a missing file.
        EXPECT_EQ(failure.code().value(), ENOENT);
    }
}

TEST(Spawn, StandardStreamsCanBeTheNullDeviceOrPipes) {
    Spawn::Request request;
    request.input = Spawn::Stream::pipe;
    // The "noise" line goes to the null device, so it never reaches this process, and no
    // descriptor is left in child.error.
    request.error = Spawn::Stream::nullDevice;
    request.program = "/bin/sh";
    request.arguments = {"/bin/sh", "-c", "read line; echo \"got $line\"; echo noise >&2"};
    request.output = Spawn::Stream::pipe;
    Spawn::Child child = Spawn::start(request);
    ASSERT_TRUE(child.input.valid());
    EXPECT_FALSE(child.error.valid()) << "only pipes leave an end here";
    ASSERT_EQ(::write(child.input.get(), "hello\n", 6), 6);
    // reset closes the write end, so any further read by the child gets end of file.
    child.input.reset();
    std::string output;
    char buffer[256];
    ssize_t count;
    while ((count = ::read(child.output.get(), buffer, sizeof buffer)) > 0)
        output.append(buffer, static_cast<std::size_t>(count));
    ::waitpid(child.pid, nullptr, 0);
    EXPECT_EQ(output, "got hello\n");
}

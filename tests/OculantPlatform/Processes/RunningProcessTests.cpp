#include "OculantPlatform/Processes/RunningProcess.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace oculant;

TEST(RunningProcess, ParsesTheStartTimeAfterAnAwkwardCommandName) {
    // Field 22 is the start time; the command name may hold blanks and parentheses.
    const std::string tail =
        " 1 1 1 0 -1 4194560 100 0 0 0 5 3 0 0 20 0 1 0 987654 1000 100 18446744073709551615";
    EXPECT_EQ(RunningProcess::startTimeFromStat("42 (a) (b c) S" + tail), 987654u);
    EXPECT_EQ(RunningProcess::startTimeFromStat("42 (sleep) R" + tail), 987654u);
    EXPECT_EQ(RunningProcess::startTimeFromStat("42 (sleep) Z" + tail), std::nullopt) << "a zombie has ended";
    EXPECT_EQ(RunningProcess::startTimeFromStat("42 (sleep) S 1 1"), std::nullopt);
    EXPECT_EQ(RunningProcess::startTimeFromStat("garbage"), std::nullopt);
}

TEST(RunningProcess, KnowsItselfAndNoticesAnEndedChild) {
    const auto self = RunningProcess::startTime(::getpid());
    ASSERT_TRUE(self);
    EXPECT_TRUE(RunningProcess::isRunning(::getpid(), *self));
    EXPECT_FALSE(RunningProcess::isRunning(::getpid(), *self + 1)) << "a reused pid is another process";
    EXPECT_EQ(RunningProcess::name(::getpid()), std::string("OculantPlatform")) << "comm keeps 15 bytes";
    EXPECT_EQ(RunningProcess::startTime(0), std::nullopt);
    EXPECT_EQ(RunningProcess::name(-1), std::nullopt);

    // A child that runs until this process closes the pipe it reads.
    int release[2];
    ASSERT_EQ(::pipe2(release, O_CLOEXEC), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::close(release[1]);
        char byte = 0;
        ::_exit(::read(release[0], &byte, 1) == 0 ? 0 : 1);
    }
    ::close(release[0]);
    const auto started = RunningProcess::startTime(child);
    ASSERT_TRUE(started);
    EXPECT_TRUE(RunningProcess::isRunning(child, *started));

    // Until it is reaped the child is a zombie, which already counts as ended: wait for its end
    // and leave it unreaped.
    ::close(release[1]);
    siginfo_t info{};
    ASSERT_EQ(::waitid(P_PID, static_cast<id_t>(child), &info, WEXITED | WNOWAIT), 0);
    EXPECT_EQ(RunningProcess::startTime(child), std::nullopt);
    EXPECT_FALSE(RunningProcess::isRunning(child, *started));
    ::waitpid(child, nullptr, 0);
    EXPECT_EQ(RunningProcess::startTime(child), std::nullopt);
}

TEST(RunningProcess, ANameCutInsideACharacterIsStillText) {
    // The kernel keeps 15 bytes of a command name, which can end inside a multi-byte character;
    // the name is shown and written into JSON, so the broken rest becomes U+FFFD.
    char saved[16] = {};
    ASSERT_EQ(::prctl(PR_GET_NAME, saved), 0);
    struct Case {
        const char* set;
        const char* expected;
    };
    const Case cases[] = {
        {"abcdefghijklmn\xc3\xb6", "abcdefghijklmn\xef\xbf\xbd"}, // "ö" cut after its first byte
        {"abcdefghijkl\xe2\x82\xac", "abcdefghijkl\xe2\x82\xac"},  // "€" fits whole
        {"a\xff" "b\xc0\xafz", "a\xef\xbf\xbd" "b\xef\xbf\xbd\xef\xbf\xbdz"},
    };
    for (const auto& c : cases) {
        ASSERT_EQ(::prctl(PR_SET_NAME, c.set), 0);
        EXPECT_EQ(RunningProcess::name(::getpid()), std::string(c.expected)) << c.set;
    }
    ::prctl(PR_SET_NAME, saved);
}

TEST(RunningProcess, ReadsTheEffectiveUserFromStatus) {
    const struct {
        const char* status;
        std::optional<std::uint32_t> owner;
    } cases[] = {
        {"Name:\tsleep\nUid:\t1000\t1001\t1002\t1003\nGid:\t100\n", 1001u},
        {"Name:\tsleep\nUid:  0 0 0 0\n", 0u},
        {"Name:\tsleep\nUid:\t1000\n", std::nullopt},
        {"Name:\tsleep\nUid:\t1000\tx\n", std::nullopt},
        {"Name:\tsleep\nUid:\t1000\t-1\n", std::nullopt},
        {"Name:\tsleep\nUid:\t1000\t4294967296\n", std::nullopt},
        {"Name:\tsleep\nGid:\t100\t100\n", std::nullopt},
        {"Uid:\t1000\t1000\n", std::nullopt}, // the line must follow another
    };
    for (const auto& c : cases)
        EXPECT_EQ(RunningProcess::ownerFromStatus(c.status), c.owner) << c.status;
    EXPECT_EQ(RunningProcess::owner(::getpid()), static_cast<std::uint32_t>(::geteuid()));
    EXPECT_EQ(RunningProcess::owner(0), std::nullopt);
}

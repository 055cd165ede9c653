#include "OculantCore/ClosedLid/Session/ClosedLidMarkerStore.h"
#include "OculantPlatform/Processes/ProcessStartTime.h"

#include "OculantCore/ClosedLid/ClosedLidTestSupport.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <sys/prctl.h>
#include <sys/wait.h>

using namespace oculant;
using test::SimulatedMac;

namespace {

// Orphans of the processes this test starts become its children, so it can reap the watchdog
// that the owner started once the owner is gone.
struct ChildSubreaper {
    ChildSubreaper() { EXPECT_EQ(::prctl(PR_SET_CHILD_SUBREAPER, 1), 0); }
    ~ChildSubreaper() { ::prctl(PR_SET_CHILD_SUBREAPER, 0); }
};

// An initialised simulated Mac with the sudo rule, and the owner program, which has turned sleep
// off through the session guard and started the built `oculant closed-lid-watchdog`.
struct OwnedSession {
    ChildSubreaper subreaper;
    SimulatedMac mac;
    ClosedLidMarkerStore store = ClosedLidMarkerStore::inDirectory(mac.stateDirectory());
    std::optional<test::Subprocess> owner;
    pid_t watchdog = -1;
    bool watchdogReaped = false;

    OwnedSession() {
        mac.set({"sudo-rule", "install"});
        owner.emplace(
            std::filesystem::path(OCULANT_TEST_BUILD_DIR) / "bin/ClosedLidOwner",
            std::vector<std::string>{(std::filesystem::path(OCULANT_TEST_BUNDLE_MACOS) / "oculant").string()},
            mac.childEnvironment());
        const bool started = test::waitFor([&] { return !owner->standardOutput().empty(); }, 60);
        EXPECT_TRUE(started) << owner->standardError();
        if (started)
            watchdog = std::stoi(owner->standardOutput());
    }
    ~OwnedSession() {
        if (watchdog > 0 && !watchdogReaped)
            ::kill(watchdog, SIGKILL);
        owner.reset();
        if (watchdog > 0 && !watchdogReaped)
            (void)reapWatchdog(30);
    }

    // The watchdog's wait status once it has ended and been reparented here.
    std::optional<int> reapWatchdog(double seconds) {
        std::optional<int> result;
        test::waitFor(
            [&] {
                int status = 0;
                if (::waitpid(watchdog, &status, WNOHANG) != watchdog)
                    return false;
                result = status;
                return true;
            },
            seconds);
        watchdogReaped = result.has_value();
        return result;
    }
    void killOwner() {
        owner->signal(SIGKILL);
        EXPECT_TRUE(owner->wait(30));
    }
    ClosedLidReadback sleepSetting() const { return mac.sleepSetting(); }
};

} // namespace

TEST(ClosedLidWatchdogProcess, RevertsAtOnceWhenTheOwnerIsKilled) {
    OwnedSession session;
    ASSERT_GT(session.watchdog, 0);
    EXPECT_TRUE(session.sleepSetting().confirmedEnabled());
    ASSERT_TRUE(session.store.read());

    session.killOwner();
    // The heartbeat would need 120 s to count as stalled and the marker is untouched, so only
    // the owner's exit can make the watchdog revert within this wait.
    const auto status = session.reapWatchdog(60);
    ASSERT_TRUE(status) << "the watchdog did not end";
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << *status;
    EXPECT_TRUE(session.sleepSetting().confirmedDisabled());
    EXPECT_FALSE(std::filesystem::exists(session.store.file));
    // The session's beat goes with its marker: a beat left alone would read as a session of
    // Oculant's at the next start.
    EXPECT_FALSE(session.store.readHeartbeat());
}

TEST(ClosedLidWatchdogProcess, SIGTERMEndsItWithoutTouchingSleepOrTheMarker) {
    OwnedSession session;
    ASSERT_GT(session.watchdog, 0);
    const auto marker = session.store.read();
    ASSERT_TRUE(marker);

    ASSERT_EQ(::kill(session.watchdog, SIGTERM), 0);
    // Ended: gone, or a zombie its living owner never reaps.
    EXPECT_TRUE(test::waitFor([&] { return !ProcessStartTime::micros(session.watchdog); }, 60));
    EXPECT_TRUE(session.sleepSetting().confirmedEnabled());
    EXPECT_EQ(session.store.read(), marker);

    session.killOwner();
    const auto status = session.reapWatchdog(30);
    ASSERT_TRUE(status);
    EXPECT_TRUE(WIFSIGNALED(*status) && WTERMSIG(*status) == SIGTERM) << *status;
}

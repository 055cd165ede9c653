#include "OculantControl/Protocol/ControlResponse.h"
#include "OculantControl/Protocol/WireJSON.h"
#include "OculantCore/ClosedLid/Service/ClosedLidStopReason.h"
#include "OculantCore/Holds/StateStore.h"
#include "OculantPlatform/Foundation/JSON.h"
#include "e2e/Scratch.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <sys/mount.h>
#include <unistd.h>

using namespace oculant;
using namespace oculant::test;

namespace {

// A small file system of its own mounted on the state directory, so that it can be filled up.
// Detached when the test ends, also while the application still has files open on it.
class SmallFileSystem {
public:
    explicit SmallFileSystem(std::filesystem::path where) : m_where(std::move(where)) {
        if (::mount("tmpfs", m_where.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, "size=256k,mode=0700") == 0)
            m_mounted = true;
        else
            m_error = std::strerror(errno);
    }
    ~SmallFileSystem() {
        if (m_mounted)
            ::umount2(m_where.c_str(), MNT_DETACH);
    }
    SmallFileSystem(const SmallFileSystem&) = delete;
    SmallFileSystem& operator=(const SmallFileSystem&) = delete;

    bool mounted() const { return m_mounted; }
    const std::string& error() const { return m_error; }

    // Writes a filler file until the file system refuses more; true once it is full.
    bool fill() {
        const int fd = ::open(filler().c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        if (fd < 0)
            return false;
        const std::string block(4096, 'x');
        int error = 0;
        while (error == 0) {
            if (::write(fd, block.data(), block.size()) < 0)
                error = errno;
        }
        ::close(fd);
        return error == ENOSPC;
    }
    void makeRoom() { std::filesystem::remove(filler()); }

private:
    std::filesystem::path filler() const { return m_where / "filler"; }

    std::filesystem::path m_where;
    bool m_mounted = false;
    std::string m_error;
};

struct FullDiskCommandLine : Scratch {
    // Unsaved holds are tried again every 100 ms, so that they are saved soon after space returns.
    FullDiskCommandLine() : Scratch(Variables{{"TZ", "UTC"}, {"OCULANT_SAVE_RETRY_MS", "100"}}) {}

    ProcessResult oculant(const std::vector<std::string>& arguments) const {
        return runProcess(bundleProgram("oculant"), arguments, environment, 20);
    }

    // The holds as `oculant status --json` tells them; fails the test when status fails.
    std::vector<Hold> statusHolds() const {
        const auto json = oculant({"status", "--json"});
        EXPECT_EQ(json.exitStatus, 0) << json.standardOutput << json.standardError;
        if (json.exitStatus != 0)
            return {};
        const auto decoded = WireJSON::decode<ControlResponse>(json.standardOutput);
        EXPECT_TRUE(decoded.ok);
        return decoded.snapshot ? decoded.snapshot->holds : std::vector<Hold>{};
    }

    void quitApplication() const {
        const auto answer = status();
        if (!answer || !answer->appPID)
            return;
        const pid_t pid = *answer->appPID;
        ::kill(pid, SIGTERM);
        waitFor([&] { return ::kill(pid, 0) != 0; }, 10);
    }
};

// A closed-lid session in a simulated Mac whose state directory is a small file system. Its
// watchdogs look at the marker every 100 ms and take an unchanged heartbeat for a stall after
// `stallMilliseconds`; its closed-lid service ticks every 100 ms.
struct ClosedLidOnASmallDisk : Scratch {
    SmallFileSystem disk;

    explicit ClosedLidOnASmallDisk(const char* stallMilliseconds)
        : Scratch(Variables{{"TZ", "UTC"},
                            {"OCULANT_WATCHDOG_POLL_MS", "100"},
                            {"OCULANT_WATCHDOG_STALL_MS", stallMilliseconds},
                            {"OCULANT_CLOSED_LID_TICK_MS", "100"}}),
          disk(state.path()) {}
    // The application first, then every watchdog of its session that is left: one started while
    // the application quit would otherwise outlive the test, guarding a folder that is gone.
    ~ClosedLidOnASmallDisk() {
        endProcessesWithEnvironment("OCULANT_STATE_DIR=" + state.path().string());
        endWatchdogsOf(state / "closed-lid-session.json");
    }
    ClosedLidOnASmallDisk(const ClosedLidOnASmallDisk&) = delete;
    ClosedLidOnASmallDisk& operator=(const ClosedLidOnASmallDisk&) = delete;

    std::string mountRefused() const {
        return "Mounting a small file system was refused (" + disk.error() +
               "); this test needs a machine or container that allows mounts.";
    }

    // Whether the simulated Mac's sleep is off right now.
    bool sleepOff() const {
        const auto facts = parseJSON(readFile(sim / "facts" / "sleep-setting.json"));
        return facts.at("SleepDisabled").at("effective").dump() == "true";
    }

    // A closed-lid hold with the closed-lid rule in place, sleep off; then the disk full.
    void armThenFill() {
        ASSERT_EQ(runProcess(simulatorProgram(), {"init", sim.path().string()}, environment).exitStatus, 0);
        ASSERT_EQ(runProcess(simulatorProgram(), {"sudo-rule", "install"}, environment).exitStatus, 0);
        const auto on = runProcess(bundleProgram("oculant"), {"on", "--lid", "--for", "1h"}, environment, 20);
        ASSERT_EQ(on.exitStatus, 0) << on.standardError;
        ASSERT_TRUE(sleepOff());
        ASSERT_TRUE(disk.fill());
    }

    // The application's answer once closed lid has ended with a reason; none when it did not
    // within `seconds`.
    std::optional<ControlResponse> stopped(double seconds) const {
        std::optional<ControlResponse> answer;
        const bool ended = waitFor(
            [&] {
                answer = status();
                return answer && answer->helper && answer->helper->stopReason;
            },
            seconds);
        return ended ? answer : std::nullopt;
    }
};
} // namespace

// On a full disk the tool's answer is what happened: a start that cannot be saved fails and
// leaves no hold (with or without closed lid), `status` still answers, a release stands but says
// it could not be saved, and once space returns it is saved and nothing comes back.
TEST(FullDisk, TheToolsAnswerIsWhatHappened) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "Mounting a small file system needs root.";
    FullDiskCommandLine c;
    SmallFileSystem disk(c.state.path());
    if (!disk.mounted())
        GTEST_SKIP() << "Mounting a small file system was refused (" << disk.error()
                     << "); this test needs a machine or container that allows mounts.";
    ASSERT_EQ(runProcess(simulatorProgram(), {"init", c.sim.path().string()}, c.environment).exitStatus, 0);

    const auto before = c.oculant({"on", "--for", "1h", "--label", "Before"});
    ASSERT_EQ(before.exitStatus, 0) << before.standardError;
    const auto id = UUID::parse(before.standardOutput.substr(0, 36));
    ASSERT_TRUE(id.has_value()) << before.standardOutput;

    ASSERT_TRUE(disk.fill());

    // 1. A start fails and leaves nothing behind.
    const auto on = c.oculant({"on", "--for", "1h", "--label", "Full"});
    EXPECT_EQ(on.exitStatus, 1);
    EXPECT_NE(on.standardError.find("Couldn't save awake state"), std::string::npos) << on.standardError;
    EXPECT_NE(on.standardError.find("the disk is full"), std::string::npos) << on.standardError;

    // 2. Status answers from memory: only the hold from before.
    auto holds = c.statusHolds();
    ASSERT_EQ(holds.size(), 1u);
    EXPECT_EQ(holds[0].id, *id);

    // 3. A closed-lid start fails too, and keeps no hold without closed lid.
    const auto lid = c.oculant({"on", "--lid", "--for", "1h", "--label", "Lid"});
    EXPECT_EQ(lid.exitStatus, 1) << lid.standardOutput;
    holds = c.statusHolds();
    ASSERT_EQ(holds.size(), 1u);
    EXPECT_EQ(holds[0].id, *id);

    // 4. A release stands, so that the machine may sleep, but fails: it could not be saved, and
    // lasts until Oculant quits unless it can be saved by then. Status answers without the hold.
    const auto off = c.oculant({"off", "--id", id->string()});
    EXPECT_EQ(off.exitStatus, 1) << off.standardOutput;
    EXPECT_NE(off.standardError.find("Couldn't save awake state"), std::string::npos) << off.standardError;
    EXPECT_NE(off.standardError.find("stays stopped until Oculant quits"), std::string::npos)
        << off.standardError;
    EXPECT_TRUE(c.statusHolds().empty());

    // 5. Space returns: with no request, the application saves what it holds, and nothing comes
    // back.
    disk.makeRoom();
    EXPECT_TRUE(waitFor([&] { return StateStore(c.state.path()).load().holds.empty(); }, 15));
    EXPECT_TRUE(c.statusHolds().empty());

    c.quitApplication();
    EXPECT_TRUE(StateStore(c.state.path()).load().holds.empty());
}

// The disk fills during a closed-lid session: the heartbeat cannot be written, the watchdog takes
// the application for unresponsive and turns sleep back on, and closed lid ends saying the disk
// was full, not that the application stopped responding. The watchdogs here take an unchanged
// heartbeat for a stall after 1.5 seconds instead of 2 minutes, and the closed-lid service ticks
// (beats, and finds the revert) every 100 ms instead of every second.
TEST(FullDisk, ClosedLidEndsForTheFullDisk) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "Mounting a small file system needs root.";
    ClosedLidOnASmallDisk c("1500");
    if (!c.disk.mounted())
        GTEST_SKIP() << c.mountRefused();
    ASSERT_NO_FATAL_FAILURE(c.armThenFill());

    const auto answer = c.stopped(30);
    ASSERT_TRUE(answer) << "closed lid did not end";
    EXPECT_EQ(answer->helper->stopReason, ClosedLidStopReason::diskFull);
    EXPECT_FALSE(c.sleepOff());
    const auto status = runProcess(bundleProgram("oculant"), {"status"}, c.environment, 20);
    EXPECT_NE(status.standardOutput.find(description(ClosedLidStopReason::diskFull)), std::string::npos)
        << status.standardOutput;
    EXPECT_EQ(status.standardOutput.find("stopped responding"), std::string::npos) << status.standardOutput;
}

// The disk fills during a closed-lid session whose watchdogs wait their usual long while for a
// stalled heartbeat (here 30 seconds instead of 2 minutes, with the beats at their usual ratio,
// every 2.5 seconds): the first beat that cannot be written ends closed lid, sleep on, saying the
// disk was full, long before any watchdog would.
TEST(FullDisk, AClosedLidBeatThatCannotBeWrittenEndsItForTheFullDisk) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "Mounting a small file system needs root.";
    ClosedLidOnASmallDisk c("30000");
    if (!c.disk.mounted())
        GTEST_SKIP() << c.mountRefused();
    ASSERT_NO_FATAL_FAILURE(c.armThenFill());

    const auto answer = c.stopped(10);
    ASSERT_TRUE(answer) << "closed lid did not end within a few seconds";
    EXPECT_EQ(answer->helper->stopReason, ClosedLidStopReason::diskFull);
    EXPECT_TRUE(waitFor([&] { return !c.sleepOff(); }, 10));
}

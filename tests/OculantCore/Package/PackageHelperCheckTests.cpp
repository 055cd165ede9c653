/*
 * Tests the checks that the application and its helper are not running. jobState turns a launchctl
 * run's exit status, error text and timeout into a JobState, and helperJobState gets that state
 * from a simulated Mac's launchctl. The verify functions throw PackageCheckError carrying a fixed
 * message. Running processes are made by linking /bin/sleep under a chosen path, so the checks
 * find them by path and name. verifyAbsent is shown to report the application before it asks about
 * the helper.
 */
#include "OculantCore/Package/PackageHelperCheck.h"

#include "../ClosedLid/ClosedLidTestSupport.h"

#include "OculantPlatform/Foundation/Files.h"

#include <functional>
#include <gtest/gtest.h>

using namespace oculant;
using namespace oculant::test;
using JobState = PackageHelperCheck::JobState;

// Only status 0 reads as loaded. Status 113 with a "Could not find service" message reads as
// absent. Another message, another status or a timeout leaves the state unknown.
TEST(PackageHelperCheck, JobStateOfALaunchctlRun) {
    struct Case {
        int status;
        const char* error;
        bool timedOut;
        JobState state;
    };
    const Case cases[] = {
        {0, "", false, JobState::loaded},
        {113, "Could not find service \"com.tarnquill.oculant.helper\" in domain for system", false,
         JobState::absent},
        {113, "Operation not permitted", false, JobState::unknown},
        {1, "Could not find service", false, JobState::unknown},
        {113, "Could not find service", true, JobState::unknown},
    };
    // The streamed status and error name the failing row.
    for (const auto& c : cases)
        EXPECT_EQ(PackageHelperCheck::jobState(c.status, c.error, c.timedOut), c.state) << c.status << c.error;
}

TEST(PackageHelperCheck, AsksTheSimulatedMacsLaunchctl) {
    EXPECT_EQ(PackageHelperCheck::helperJobState(std::nullopt), JobState::absent); // no launchd, no helper
    SimulatedMac mac;
    const auto root = mac.simulatedRoot();
    // A fresh simulated Mac has no helper job.
    EXPECT_EQ(PackageHelperCheck::helperJobState(root), JobState::absent);
    mac.set({"helper-job", "loaded"});
    EXPECT_EQ(PackageHelperCheck::helperJobState(root), JobState::loaded);
    // A launchctl that hangs gives unknown, not absent.
    mac.set({"helper-job", "hang"});
    EXPECT_EQ(PackageHelperCheck::helperJobState(root), JobState::unknown);
}

namespace {

// `/bin/sleep 60` started through a link at `path`, so that its command line starts with `path`
// and its process name is the link's name.
struct SleepingProcess {
    // create_symlink throws if the path already exists, so each instance needs a path no other
    // instance uses.
    explicit SleepingProcess(const std::filesystem::path& path) {
        std::filesystem::create_directories(path.parent_path());
        std::filesystem::create_symlink("/bin/sleep", path);
        process.emplace(path, std::vector<std::string>{"60"}, environmentWith({}));
        // Its command line and name are in place once the program has been loaded.
        const std::string commandLine = path.string() + std::string(1, '\0') + "60" + std::string(1, '\0');
        const auto file = "/proc/" + std::to_string(process->pid()) + "/cmdline";
        EXPECT_TRUE(waitFor([&] { return readBoundedFileQuietly(file, 4096) == commandLine; }, 10));
    }
    std::optional<Subprocess> process;
};

// Returns the message of the PackageCheckError that check throws, or nullopt when it returns
// normally.
std::optional<std::string> failureOfCheck(const std::function<void()>& check) {
    const auto error = errorOf<PackageCheckError>(check);
    return error ? std::optional<std::string>(error->what()) : std::nullopt;
}

} // namespace

TEST(PackageHelperCheck, ApplicationCheckMatchesTheExecutablePathLiterally) {
    TempDir scratch;
    const auto app = scratch.path() / "Odd.app+[1]" / "Contents" / "MacOS" / "OculantApp";
    // With nothing running at that path the check passes.
    EXPECT_EQ(failureOfCheck([&] { PackageHelperCheck::verifyAppAbsent(app); }), std::nullopt);

    SleepingProcess running(app);
    // The plain/OculantApp process lets the dot case fail: a pattern dot would match its "A".
    SleepingProcess plain(scratch.path() / "plain" / "OculantApp");
    struct Case {
        std::filesystem::path checked;
        bool fails;
    };
    const Case cases[] = {
        // A plus sign and brackets are not patterns.
        {app, true},
        // Case does not matter.
        {scratch.path() / "odd.APP+[1]" / "Contents" / "MacOS" / "oculantapp", true},
        // Nor is a dot: it stands for itself only.
        {scratch.path() / "plain" / "Oculant.pp", false},
        // The running path is longer than the checked one: another program.
        {scratch.path() / "Odd.app+[1]" / "Contents" / "MacOS" / "Oculant", false},
    };
    for (const auto& c : cases) {
        const auto failure = failureOfCheck([&] { PackageHelperCheck::verifyAppAbsent(c.checked); });
        EXPECT_EQ(failure.has_value(), c.fails) << c.checked;
        if (failure) {
            // Every failure carries the same fixed application message.
            EXPECT_EQ(*failure, PackageHelperCheck::appRunningMessage);
        }
    }
    // The application check fails first; the helper's probe is not asked.
    SimulatedMac mac;
    // A loaded helper job would fail the check too, so the application's message proves the order.
    mac.set({"helper-job", "loaded"});
    EXPECT_EQ(failureOfCheck([&] { PackageHelperCheck::verifyAbsent(app, mac.simulatedRoot()); }),
              PackageHelperCheck::appRunningMessage);
}

// No root passes. A loaded or hanging job fails, so unknown counts as present. With the job
// absent, a running process named oculant-helper still fails the check.
TEST(PackageHelperCheck, HelperCheckNeedsTheJobAndTheProcessGone) {
    EXPECT_EQ(failureOfCheck([] { PackageHelperCheck::verifyHelperAbsent(std::nullopt); }),
              std::nullopt); // no launchd
    SimulatedMac mac;
    const auto verifyHelperAbsent = [root = mac.simulatedRoot()] {
        PackageHelperCheck::verifyHelperAbsent(root);
    };
    EXPECT_EQ(failureOfCheck(verifyHelperAbsent), std::nullopt);
    for (const char* job : {"loaded", "hang"}) {
        mac.set({"helper-job", job});
        EXPECT_EQ(failureOfCheck(verifyHelperAbsent), PackageHelperCheck::helperPresentMessage) << job;
    }
    mac.set({"helper-job", "absent"});
    TempDir scratch;
    SleepingProcess helper(scratch.path() / "oculant-helper");
    EXPECT_EQ(failureOfCheck(verifyHelperAbsent), PackageHelperCheck::helperPresentMessage);
}

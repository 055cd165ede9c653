/*
 * Tests how an executable path leads to its bundle, how the bundle identifier is read from
 * Info.json, and how RunningApplication describes a running process by pid. That description
 * covers its resolved executable, the bundle identifier when the executable lies in a bundle, and
 * its start time. There is none for pids 0 and -1 or for an exited process, whether or not it has
 * been reaped.
 */
#include "OculantPlatform/Processes/ApplicationBundle.h"
#include "OculantPlatform/Processes/RunningApplication.h"
#include "support/Subprocess.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <csignal>
#include <optional>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

using namespace oculant;
using namespace oculant::test;

// Only an absolute executable path whose parent folder is MacOS, and whose grandparent is
// Contents, has a bundle; the relative path and the PlugIns path do not.
TEST(ApplicationBundle, IsTheFolderAboveContentsMacOS) {
    const struct {
        const char* executable;
        std::optional<const char*> contents;
    } cases[] = {
        {"/opt/Oculant.app/Contents/MacOS/OculantApp", "/opt/Oculant.app/Contents"},
        {"/opt/Oculant.app/Contents/MacOS/oculant", "/opt/Oculant.app/Contents"},
        {"/opt/Oculant.app/Contents/PlugIns/oculant-controls", std::nullopt},
        {"/opt/Oculant.app/MacOS/OculantApp", std::nullopt},
        {"Oculant.app/Contents/MacOS/OculantApp", std::nullopt},
        {"/usr/bin/sleep", std::nullopt},
    };
    for (const auto& c : cases) {
        const auto bundle = ApplicationBundle::containing(c.executable);
        ASSERT_EQ(bundle.has_value(), c.contents.has_value()) << c.executable;
        if (bundle) {
            EXPECT_EQ(bundle->contents(), std::filesystem::path(*c.contents)) << c.executable;
        }
    }
}

// The identifier must be a string under "identifier" in a top-level JSON object. The padded case
// is bigger than maximumInfoBytes from its padding alone, so it is rejected even though its key is
// valid.
TEST(ApplicationBundle, IdentifierComesFromInfoJSON) {
    const struct {
        const char* name;
        std::optional<std::string> info; // absent: no Info.json
        std::optional<std::string> identifier;
    } cases[] = {
        {"the key", R"({"identifier":"com.tarnquill.oculant","name":"Oculant"})", "com.tarnquill.oculant"},
        {"no file", std::nullopt, std::nullopt},
        {"no key", R"({"name":"Oculant"})", std::nullopt},
        {"not text", R"({"identifier":7})", std::nullopt},
        {"not an object", R"(["com.tarnquill.oculant"])", std::nullopt},
        {"not JSON", "identifier=com.tarnquill.oculant", std::nullopt},
        {"too large", R"({"identifier":"com.tarnquill.oculant","pad":")" +
                          std::string(ApplicationBundle::maximumInfoBytes, 'x') + "\"}",
         std::nullopt},
    };
    for (const auto& c : cases) {
        TempDir bundle;
        if (c.info)
            writeFile(bundle / "Info.json", *c.info);
        EXPECT_EQ(ApplicationBundle(bundle.path()).identifier(), c.identifier) << c.name;
    }
}

TEST(RunningApplication, NamesTheBundleOfARunningProcess) {
    // A copy of an ordinary program inside a bundle of its own.
    TempDir folder;
    const auto contents = folder / "Sleeper.app/Contents";
    std::filesystem::create_directories(contents / "MacOS");
    // A copy of /bin/sleep, so the running executable lies inside a bundle made for this test.
    std::filesystem::copy_file("/bin/sleep", contents / "MacOS/sleeper");
    writeFile(contents / "Info.json", R"({"identifier":"com.example.sleeper"})");
    Subprocess sleeper(contents / "MacOS/sleeper", {"30"}, environmentWith({}));

    std::optional<RunningApplication> application;
    // Retried until the child reports the copied executable, since just after it starts the pid
    // may still show a different executable.
    ASSERT_TRUE(waitFor(
        [&] {
            application = RunningApplication::withProcessIdentifier(sleeper.pid());
            return application && application->executable.filename() == "sleeper";
        },
        10));
    EXPECT_EQ(application->processIdentifier, sleeper.pid());
    EXPECT_EQ(application->executable, std::filesystem::canonical(contents / "MacOS/sleeper"));
    EXPECT_EQ(application->bundleIdentifier, "com.example.sleeper");
    EXPECT_GT(application->startMicros, 0);

    // Upgraded in place while it runs: the kernel marks the running file deleted, and it is still
    // the same application at the same path.
    std::filesystem::copy_file("/bin/sleep", contents / "MacOS/sleeper.new");
    std::filesystem::rename(contents / "MacOS/sleeper.new", contents / "MacOS/sleeper");
    const auto upgraded = RunningApplication::withProcessIdentifier(sleeper.pid());
    ASSERT_TRUE(upgraded);
    // The result equals the earlier path, so the kernel's deleted marking does not end up in
    // executable.
    EXPECT_EQ(upgraded->executable, application->executable);
    EXPECT_EQ(upgraded->bundleIdentifier, "com.example.sleeper");

    // This test program lies in no bundle.
    const auto self = RunningApplication::withProcessIdentifier(::getpid());
    ASSERT_TRUE(self.has_value());
    // Compared with /proc/self/exe resolved directly, with no bundle found above it.
    EXPECT_EQ(self->executable, std::filesystem::read_symlink("/proc/self/exe"));
    EXPECT_EQ(self->bundleIdentifier, std::nullopt);
}

TEST(RunningApplication, NothingForNoProcessOrAZombie) {
    EXPECT_FALSE(RunningApplication::withProcessIdentifier(0));
    EXPECT_FALSE(RunningApplication::withProcessIdentifier(-1));

    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0)
        ::_exit(0);
    // The child has exited but is not reaped yet: a zombie is no running application.
    siginfo_t info{};
    // WNOWAIT waits for the exit but leaves the child unreaped, so it stays a zombie for the check
    // below.
    ASSERT_EQ(::waitid(P_PID, static_cast<id_t>(child), &info, WEXITED | WNOWAIT), 0);
    EXPECT_FALSE(RunningApplication::withProcessIdentifier(child));
    // After reaping, the pid belongs to no process and still yields nothing.
    ASSERT_EQ(::waitpid(child, nullptr, 0), child);
    EXPECT_FALSE(RunningApplication::withProcessIdentifier(child));
}

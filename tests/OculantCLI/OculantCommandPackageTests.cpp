/*
 * Tests the package-preparation and package-check steps of `OculantCommand`. `BundledSleeper`
 * starts a copy of /bin/sleep laid out inside an app bundle, so `finishPackagePreparation` can
 * accept or refuse the process by its Info.json identifier and its executable name.
 * `PackageFixture::finish` runs that step on a given pid and turns an `InputError` into its
 * message. The tests check four things: a matching process gets SIGTERM and is waited for; one
 * that ignores SIGTERM outlasts `quitWait`; a mismatched process is left running; and a missing or
 * already reaped pid is handled.
 */
#include "CommandTestSupport.h"

#include "OculantControl/Protocol/InputError.h"
#include "OculantPlatform/Foundation/Files.h"
#include "support/ScopedSignalDisposition.h"
#include "support/Subprocess.h"

#include <gtest/gtest.h>

#include <csignal>
#include <optional>
#include <sstream>

using namespace oculant;
using namespace oculant::test;

namespace {

// A copy of /bin/sleep laid out as <name>.app/Contents/MacOS/<program> with an Info.json naming
// `identifier`, sleeping for a minute.
struct BundledSleeper {
    BundledSleeper(const std::filesystem::path& folder, const std::string& identifier,
                   const std::string& program = "OculantApp") {
        const auto macOS = folder / "Sleeper.app" / "Contents" / "MacOS";
        std::filesystem::create_directories(macOS);
        std::filesystem::copy_file("/bin/sleep", macOS / program);
        writeFile(macOS.parent_path() / "Info.json", "{\"identifier\":\"" + identifier + "\"}");
        // Sleeping 60 seconds keeps the child alive for the whole test unless it is signalled.
        process.emplace(macOS / program, std::vector<std::string>{"60"}, environmentWith({}));
        // Its executable is in place once the program has been loaded.
        const auto exe = "/proc/" + std::to_string(process->pid()) + "/exe";
        // Between fork and exec, /proc/<pid>/exe still names the test binary, so a check made
        // before this wait could see the wrong program.
        EXPECT_TRUE(waitFor(
            [&] {
                std::error_code error;
                return std::filesystem::read_symlink(exe, error) == macOS / program;
            },
            10));
    }
    // A zero-second wait returns no status while the child is still alive.
    bool running() { return !process->wait(0).has_value(); }
    std::optional<Subprocess> process;
};

struct PackageFixture : CommandFixture {
    TempDir bundles;

    // The error `finishPackagePreparation` ends with, or nothing when it returned.
    std::optional<std::string> finish(std::optional<std::int32_t> pid) {
        std::istringstream in;
        std::ostringstream out, err;
        OculantCommand command({in, out, err}, "oculant", endpoint(), commandEnvironment(), timing);
        try {
            command.finishPackagePreparation(pid);
        } catch (const InputError& error) {
            return error.what();
        }
        return std::nullopt;
    }
};

} // namespace

TEST(OculantCommandPackagePreparation, ThePreparedApplicationIsAskedToQuitAndWaitedFor) {
    PackageFixture f;
    BundledSleeper app(f.bundles.path(), "com.tarnquill.oculant");
    EXPECT_EQ(f.finish(app.process->pid()), std::nullopt);
    const auto status = app.process->wait(10);
    ASSERT_TRUE(status.has_value());
    // SIGTERM's default action ends sleep, so the status reports that signal rather than a normal
    // exit.
    EXPECT_TRUE(WIFSIGNALED(*status) && WTERMSIG(*status) == SIGTERM);
}

TEST(OculantCommandPackagePreparation, AnApplicationThatDoesNotQuitInTimeFailsTheWait) {
    PackageFixture f;
    // A short quit wait makes the failing case end in about 0.2 seconds.
    f.timing.quitWait = 0.2;
    std::optional<BundledSleeper> app;
    {
        // An ignored disposition is inherited across exec, so the sleeper started in this scope
        // ignores SIGTERM, while the test process gets its old disposition back when the scope
        // ends.
        ScopedSignalDisposition ignored(SIGTERM, SIG_IGN);
        app.emplace(f.bundles.path(), "com.tarnquill.oculant");
    }
    EXPECT_EQ(f.finish(app->process->pid()), "Oculant hasn't finished quitting. The package operation must wait.");
    EXPECT_TRUE(app->running());
}

TEST(OculantCommandPackagePreparation, APidThatNamesAnotherProgramIsNeitherSignalledNorWaitedFor) {
    const std::string changed = "The prepared app process changed. Package preparation must be repeated.";
    struct Case {
        const char* identifier;
        const char* program;
    };
    // Each case changes exactly one of the two things compared: the bundle identifier or the
    // executable's name.
    const Case cases[] = {
        {"com.example.other", "OculantApp"},
        {"com.tarnquill.oculant", "oculant"}, // the tool beside the application
    };
    for (const auto& c : cases) {
        PackageFixture f;
        BundledSleeper other(f.bundles.path(), c.identifier, c.program);
        EXPECT_EQ(f.finish(other.process->pid()), changed) << c.identifier << " " << c.program;
        EXPECT_TRUE(other.running());
    }
}

TEST(OculantCommandPackagePreparation, WithoutAPidOrWithTheProcessGone) {
    PackageFixture f;
    EXPECT_EQ(f.finish(std::nullopt), "Oculant didn't identify the prepared app. Update both app and CLI.");
    // A process that has ended and been reaped.
    std::int32_t ended = 0;
    {
        Subprocess quick("/bin/true", {}, environmentWith({}));
        ended = quick.pid();
        ASSERT_TRUE(quick.wait(10).has_value());
    }
    // The pid no longer names a live process, so the step returns without an error.
    EXPECT_EQ(f.finish(ended), std::nullopt);
}

TEST(OculantCommandPackageCheck, OutsideABundleItFailsBeforeAnyOtherStep) {
    PackageFixture f;
    // No hand-off record and nothing prepared: only the first step's text shows.
    const auto result = f.invoke({"package-check"});
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, "oculant: Use the command line tool inside the installed Oculant app.\n");
}

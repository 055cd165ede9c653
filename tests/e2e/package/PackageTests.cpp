#include "OculantControl/Package/PackageHandoffStore.h"
#include "OculantCore/History/HistoryStore.h"
#include "OculantCore/Holds/StateStore.h"
#include "OculantPlatform/Foundation/Files.h"
#include "e2e/Scratch.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>

using namespace oculant;
using namespace oculant::test;

namespace {

constexpr const char* updatePrepared = "Prepared for update. Unexpired timers will keep their original deadlines.";

std::filesystem::path builtBundle() {
    return std::filesystem::canonical(bundleProgram("oculant")).parent_path().parent_path().parent_path();
}

// A fresh state directory, simulated Mac and home folder, and the application running on them.
struct PackageFixture : Scratch {
    TempDir home;
    std::optional<Subprocess> app;

    PackageFixture() : Scratch(Variables{{"TZ", "UTC"}, {"HOME", std::nullopt}}) {
        environment.push_back("HOME=" + home.path().string());
        EXPECT_EQ(runProcess(simulatorProgram(), {"init", sim.path().string()}, environment).exitStatus, 0);
    }

    void launch() {
        app.emplace(bundleProgram("OculantApp"), std::vector<std::string>{}, environment);
        ASSERT_TRUE(waitFor([&] { return status().has_value(); }, 20)) << app->standardError();
    }
    ProcessResult oculant(const std::vector<std::string>& arguments, const std::filesystem::path& tool = {}) const {
        return runProcess(tool.empty() ? bundleProgram("oculant") : tool, arguments, environment, 30);
    }
    // `oculant package-check` in a process namespace of its own, once this test's application
    // has quit: copies of the application that other programs on this machine left running stay
    // out of its sight, so every later step of the check is reached.
    ProcessResult isolatedPackageCheck() const {
        return isolated({bundleProgram("oculant").string(), "package-check"});
    }
    // Why this host cannot run a command in namespaces of its own as `isolatedPackageCheck` does
    // (a plain chroot or container may not make them: "unshare failed: Operation not permitted"),
    // or nothing when it can.
    std::optional<std::string> whyNotIsolated() const {
        const auto probe = isolated({"true"});
        if (probe.exitStatus == 0)
            return std::nullopt;
        std::string command;
        for (const auto& word : isolation)
            command += word + " ";
        std::string why = probe.standardError;
        while (!why.empty() && (why.back() == '\n' || why.back() == ' '))
            why.pop_back();
        return "the check needs a process namespace of its own, and `" + command + "true` failed here: " +
               (why.empty() ? "exit status " + std::to_string(probe.exitStatus) : why);
    }
    // A package preparation once the application has settled: while its start-up (the older
    // helper's removal pass, the closed-lid service's first report) runs, the gate refuses and
    // nothing is changed, so the request is repeated until it gets another answer.
    ProcessResult prepare(const std::vector<std::string>& arguments) const {
        const std::string busy =
            "oculant: Turn off closed-lid and finish permission changes before preparing the package.\n";
        ProcessResult result;
        waitFor(
            [&] {
                result = oculant(arguments);
                return result.standardError != busy;
            },
            30);
        return result;
    }
    void simulate(const std::vector<std::string>& arguments) const {
        std::vector<std::string> all{"--root", sim.path().string()};
        all.insert(all.end(), arguments.begin(), arguments.end());
        const auto result = runProcess(simulatorProgram(), all, environment);
        EXPECT_EQ(result.exitStatus, 0) << result.standardError;
    }
    // The application ended by itself with status 0.
    void expectAppQuit() {
        const auto exit = app->wait(20);
        ASSERT_TRUE(exit.has_value()) << "still running";
        EXPECT_TRUE(WIFEXITED(*exit) && WEXITSTATUS(*exit) == 0) << app->standardError();
    }
    std::filesystem::path handoffFile() const { return state.path() / PackageHandoffStore::fileName; }
    std::vector<HoldEndReason> endReasons() const {
        std::vector<HoldEndReason> reasons;
        const auto history = HistoryStore(state.path(), 2000, 2'097'152).load(Date::systemNow(), 90);
        for (const auto& record : history.records())
            reasons.push_back(record.endReason.value());
        return reasons;
    }
    std::filesystem::path link() const { return home.path() / ".local" / "bin" / "oculant"; }

  private:
    // A user, process and mount namespace of its own, with its own /proc.
    static inline const std::vector<std::string> isolation{"/usr/bin/unshare", "-Urpf", "--mount-proc"};

    ProcessResult isolated(const std::vector<std::string>& command) const {
        std::vector<std::string> arguments(isolation.begin() + 1, isolation.end());
        arguments.insert(arguments.end(), command.begin(), command.end());
        return runProcess(isolation.front(), arguments, environment, 30);
    }
};

} // namespace

TEST(PackagePreparation, PrepareUpdateKeepsTimedHoldsHandsOverAndQuits) {
    PackageFixture f;
    f.launch();
    const auto timed = f.oculant({"on", "--for", "1h", "--label", "Build"});
    ASSERT_EQ(timed.exitStatus, 0) << timed.standardError;
    const auto lease = f.oculant({"hold", "--ttl", "10m"});
    ASSERT_EQ(lease.exitStatus, 0) << lease.standardError;
    const auto before = StateStore(f.state.path()).load().holds;
    ASSERT_EQ(before.size(), 2u);

    const auto prepared = f.prepare({"prepare-update"});
    EXPECT_EQ(prepared.exitStatus, 0) << prepared.standardError;
    EXPECT_EQ(prepared.standardOutput, std::string(updatePrepared) + "\n");
    f.expectAppQuit();

    struct stat info {};
    ASSERT_EQ(::stat(f.handoffFile().c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    const auto handoff = PackageHandoffStore(f.state.path()).peek();
    ASSERT_TRUE(handoff.has_value());
    EXPECT_EQ(handoff->intent, PackageIntent::update);
    EXPECT_EQ(handoff->appPath, builtBundle().string());
    EXPECT_FALSE(handoff->helperWasApproved);

    // Only the timed hold of the command line stays, with its deadline.
    const auto kept = StateStore(f.state.path()).load().holds;
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(kept[0].source, HoldSource::cli);
    EXPECT_EQ(kept[0].label, "Build");
    const auto original = std::find_if(before.begin(), before.end(), [&](const Hold& h) { return h.id == kept[0].id; });
    ASSERT_NE(original, before.end());
    EXPECT_EQ(kept[0].expiry, original->expiry);
    EXPECT_EQ(f.endReasons(), (std::vector<HoldEndReason>{HoldEndReason::update, HoldEndReason::update}));

    // The check an installer runs next: it reads the sleep setting last. Everything above has
    // been checked by now.
    if (const auto reason = f.whyNotIsolated())
        GTEST_SKIP() << *reason;
    f.simulate({"sleep-disabled", "unreadable"});
    const auto unconfirmed = f.isolatedPackageCheck();
    EXPECT_EQ(unconfirmed.exitStatus, 1);
    EXPECT_EQ(unconfirmed.standardError,
              "oculant: macOS hasn't confirmed sleep-disable is off. Run oculant lid-permission status, then "
              "restore normal sleep from Oculant's Settings.\n");
    f.simulate({"sleep-disabled", "false"});
    const auto verified = f.isolatedPackageCheck();
    EXPECT_EQ(verified.exitStatus, 0) << verified.standardError;
    EXPECT_EQ(verified.standardOutput, "Package preparation verified.\n");

    // A record over ten minutes old no longer counts.
    PackageHandoffStore(f.state.path())
        .save(PackageHandoff(PackageIntent::update, handoff->appPath, Date::systemNow().adding(-601), false));
    const auto stale = f.isolatedPackageCheck();
    EXPECT_EQ(stale.exitStatus, 1);
    EXPECT_EQ(stale.standardError, "oculant: " + std::string(PackageHandoffStore::notPreparedMessage) + "\n");
}

TEST(PackagePreparation, PrepareUninstallEndsEveryHoldAndRemovesOnlyTheLinkToThisTool) {
    const std::string message =
        "Prepared for removal. Login item and owned command line link are removed. The closed-lid permission "
        "stays until you run prepare-uninstall --remove-lid-permission";
    for (const bool ownLink : {true, false}) {
        PackageFixture f;
        const auto target = ownLink ? builtBundle() / "Contents" / "MacOS" / "oculant"
                                    : f.home.path() / "elsewhere" / "oculant";
        std::filesystem::create_directories(f.link().parent_path());
        std::filesystem::create_symlink(target, f.link());
        f.launch();
        ASSERT_EQ(f.oculant({"on", "--for", "1h"}).exitStatus, 0);

        const auto prepared = f.prepare({"prepare-uninstall"});
        EXPECT_EQ(prepared.exitStatus, 0) << prepared.standardError;
        EXPECT_EQ(prepared.standardOutput.rfind(message, 0), 0u) << prepared.standardOutput;
        f.expectAppQuit();
        EXPECT_EQ(std::filesystem::is_symlink(f.link()), !ownLink) << ownLink;
        EXPECT_TRUE(StateStore(f.state.path()).load().holds.empty());
        EXPECT_EQ(f.endReasons(), std::vector<HoldEndReason>{HoldEndReason::packageRemoval});
        const auto handoff = PackageHandoffStore(f.state.path()).peek();
        ASSERT_TRUE(handoff.has_value());
        EXPECT_EQ(handoff->intent, PackageIntent::uninstall);
    }
}

TEST(PackagePreparation, AnOlderHelperThatStaysLoadedFailsTheUninstall) {
    PackageFixture f;
    f.launch();
    // The removal pass leaves the job listed.
    f.simulate({"helper-unregister", "leave"});
    f.simulate({"helper-job", "loaded"});
    const auto prepared = f.prepare({"prepare-uninstall"});
    EXPECT_EQ(prepared.exitStatus, 1);
    EXPECT_EQ(prepared.standardError.rfind("oculant: Couldn't prepare the package. Oculant is staying open: ", 0), 0u)
        << prepared.standardError;
    EXPECT_FALSE(std::filesystem::exists(f.handoffFile()));
    EXPECT_TRUE(f.status().has_value()); // still serving
}

TEST(PackageCheck, FailsWhileTheApplicationRunsAndOutsideABundle) {
    PackageFixture f;
    // A copy of the tool outside any bundle fails before anything else.
    const auto loose = f.home.path() / "oculant";
    std::filesystem::copy_file(bundleProgram("oculant"), loose);
    std::filesystem::permissions(loose, std::filesystem::perms::owner_all);
    const auto outside = f.oculant({"package-check"}, loose);
    EXPECT_EQ(outside.exitStatus, 1);
    EXPECT_EQ(outside.standardError, "oculant: Use the command line tool inside the installed Oculant app.\n");

    f.launch();
    const auto running = f.oculant({"package-check"});
    EXPECT_EQ(running.exitStatus, 1);
    EXPECT_EQ(running.standardError,
              "oculant: Oculant is still running. Use prepare-update or prepare-uninstall first.\n");
}

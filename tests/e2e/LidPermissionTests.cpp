/*
 * Tests that drive the application and the `oculant` tool over a simulated Mac to check the
 * closed-lid permission and the removal of an older helper. SimulatedApp gives each case fresh
 * folders and initialises the simulator in its constructor. `set` changes simulated facts, and
 * must run before `start` for the application to see them at launch. `fact` reads the simulator's
 * recorded JSON back. The permission test goes through status, install, a closed-lid hold,
 * cancelled and accepted removal, and a rejected install. The helper test starts all its
 * applications before checking any of them.
 */
#include "OculantPlatform/Foundation/JSONValue.h"
#include "e2e/Scratch.h"

#include <gtest/gtest.h>

using namespace oculant;
using namespace oculant::test;

namespace {

// An application over an initialised simulated Mac. A helper job still listed after
// unregistering is looked at again every 20 ms instead of every 200 ms.
struct SimulatedApp : Scratch {
    std::unique_ptr<Subprocess> app;

    // A failed simulator init is recorded as a test failure, but construction goes on.
    SimulatedApp() : Scratch(Variables{{"OCULANT_HELPER_CHECK_MS", "20"}}) {
        const auto init = simulate({"init", sim.path().string()});
        EXPECT_EQ(init.exitStatus, 0) << init.standardError;
    }

    ProcessResult simulate(const std::vector<std::string>& arguments) const {
        return runProcess(simulatorProgram(), arguments, environment);
    }
    // Fails the test without stopping it, and names the simulator command in the message.
    void set(const std::vector<std::string>& arguments) const {
        const auto result = simulate(arguments);
        EXPECT_EQ(result.exitStatus, 0) << arguments.front() << ": " << result.standardError;
    }
    ProcessResult oculant(const std::vector<std::string>& arguments) const {
        return runProcess(bundleProgram("oculant"), arguments, environment, 30);
    }
    // Returns at once, so that the helper test can start several applications before waiting on
    // any.
    void start() {
        app = std::make_unique<Subprocess>(bundleProgram("OculantApp"), std::vector<std::string>{}, environment);
    }
    // Waits up to 20 seconds for the application to answer status, and stops the test if it does
    // not.
    void launch() {
        start();
        ASSERT_TRUE(waitFor([&] { return status().has_value(); }, 20)) << app->standardError();
    }
    // Reads `sim/facts/<group>.json`; for example "sleep-setting" reads facts/sleep-setting.json.
    JSON fact(const std::string& group) const {
        return parseJSON(readFile(sim / ("facts/" + group + ".json")));
    }
    std::filesystem::path rule() const { return sim / "private/etc/sudoers.d/oculant"; }
    std::filesystem::path migrationFile() const { return state / "helper-migration.json"; }
};

} // namespace

TEST(LidPermission, StatusSetUpCancelAndRemoveThroughTheTool) {
    SimulatedApp a;
    ASSERT_NO_FATAL_FAILURE(a.launch());

    auto status = a.oculant({"lid-permission", "status"});
    EXPECT_EQ(status.exitStatus, 0) << status.standardError;
    EXPECT_EQ(status.standardOutput, "notInstalled\n");

    // The prompt accepts, as a person typing the password would.
    const auto install = a.oculant({"lid-permission", "install"});
    EXPECT_EQ(install.exitStatus, 0) << install.standardError;
    EXPECT_EQ(install.standardOutput, "Closed-lid permission is set up.\n");
    // The installed rule is checked by its exact size and by its read-only mode, 0440.
    EXPECT_EQ(readFile(a.rule()).size(), 136u);
    EXPECT_EQ(modeOf(a.rule()), 0440u);
    EXPECT_EQ(a.oculant({"lid-permission", "status"}).standardOutput, "ready\n");

    // The service retried at once: closed lid works right away.
    const auto on = a.oculant({"on", "--for", "1h", "--lid"});
    ASSERT_EQ(on.exitStatus, 0) << on.standardError;
    // While the closed-lid hold runs, both the effective and the stored sleep setting are
    // disabled.
    EXPECT_EQ(a.fact("sleep-setting")["SleepDisabled"], parseJSON(R"({"effective":true,"stored":true})"));

    // Removal during the closed-lid hold turns sleep back on before the prompt; cancelling the
    // prompt leaves the rule, and the tool fails as for a cancelled set-up.
    a.set({"admin-prompt", "cancel"});
    const auto cancelled = a.oculant({"lid-permission", "remove"});
    EXPECT_EQ(cancelled.exitStatus, 1) << cancelled.standardOutput;
    EXPECT_EQ(cancelled.standardError, "oculant: Cancelled. Nothing changed.\n");
    EXPECT_EQ(cancelled.standardOutput, "");
    EXPECT_TRUE(std::filesystem::exists(a.rule()));
    const auto cancelledInstall = a.oculant({"lid-permission", "install"});
    EXPECT_EQ(cancelledInstall.exitStatus, 1) << cancelledInstall.standardOutput;
    EXPECT_EQ(cancelledInstall.standardError, "oculant: Cancelled. Nothing changed.\n");
    EXPECT_EQ(a.oculant({"lid-permission", "status"}).standardOutput, "ready\n");
    EXPECT_EQ(a.fact("sleep-setting")["SleepDisabled"], parseJSON(R"({"effective":false,"stored":false})"));

    a.set({"admin-prompt", "accept"});
    // With --json the reply is an object carrying the message and the new permission state.
    const auto removed = a.oculant({"lid-permission", "remove", "--json"});
    EXPECT_EQ(removed.exitStatus, 0) << removed.standardError;
    const auto reply = parseJSON(removed.standardOutput);
    EXPECT_EQ(reply["message"], "Closed-lid is off and the permission has been removed.");
    EXPECT_EQ(reply["lidPermission"], "notInstalled");
    EXPECT_FALSE(std::filesystem::exists(a.rule()));

    // A prompt that fails: the failure's text, exit 1.
    a.set({"visudo", "reject-staged"});
    // The simulated visudo rejects the staged rule, so install fails with visudo's error text.
    const auto failed = a.oculant({"lid-permission", "install"});
    EXPECT_EQ(failed.exitStatus, 1);
    EXPECT_NE(failed.standardError.find("syntax error"), std::string::npos) << failed.standardError;
}

TEST(LidPermission, StartingTheApplicationRemovesTheOlderHelper) {
    struct Case {
        const char* name;
        bool rule;
        const char* unregister;
        const char* outcome;
        bool sleepOnAfterwards;
    };
    // Each row says whether the rule is present, how the simulated unregister behaves, the outcome
    // the migration record must hold, and whether sleep ends up on. For example, with "leave" the
    // job stays listed, the outcome is "failed", and sleep stays off.
    const Case cases[] = {
        {"the rule turns sleep back on", true, "normal", "restoredSleep", true},
        {"without the rule sleep stays off", false, "normal", "needsRestore", false},
        {"the job stays listed", true, "leave", "failed", false},
    };
    // The applications run side by side, one per row.
    std::vector<std::unique_ptr<SimulatedApp>> apps;
    // Every application starts with the old helper job loaded and sleep disabled.
    for (const auto& c : cases) {
        auto& a = *apps.emplace_back(std::make_unique<SimulatedApp>());
        a.set({"helper-job", "loaded"});
        a.set({"helper-unregister", c.unregister});
        a.set({"sleep-disabled", "true"});
        if (c.rule)
            a.set({"sudo-rule", "install"});
        a.start();
    }
    // The rows are checked in order; the first application that never answers ends the test.
    for (std::size_t i = 0; i < apps.size(); ++i) {
        const auto& c = cases[i];
        auto& a = *apps[i];
        ASSERT_TRUE(waitFor([&] { return a.status().has_value(); }, 20))
            << c.name << ": " << a.app->standardError();
        // The migration record can appear after status already answers, so it gets its own wait.
        ASSERT_TRUE(waitFor([&] { return std::filesystem::exists(a.migrationFile()); }, 30)) << c.name;
        const auto record = parseJSON(readFile(a.migrationFile()));
        EXPECT_EQ(record["outcome"], c.outcome) << c.name;
        EXPECT_EQ(modeOf(a.migrationFile()), 0600u) << c.name;
        // The comparison is negated: sleep on afterwards means SleepDisabled's effective value is
        // false.
        EXPECT_EQ(a.fact("sleep-setting")["SleepDisabled"]["effective"], !c.sleepOnAfterwards) << c.name;
        EXPECT_EQ(a.fact("helper-job")["registration"], "notRegistered") << c.name;
    }
}

/*
 * Tests power commands run through a user-installed script. ScriptedLauncher records each argument
 * list and returns a preset UserScriptRun. UserScriptPowerRunner turns each power command into
 * script arguments and each run into success or an error, and ClosedLidScriptPermission probes the
 * same launcher to report a script state. LiveUserScriptLauncher is then run against real shell
 * scripts in a temporary folder to check argument passing, output capping, the deadline and the
 * missing-script case. Finally scriptsFolder is checked against each shape of user environment.
 */
#include "OculantCore/ClosedLid/Power/ClosedLidPowerError.h"
#include "OculantCore/ClosedLid/Permission/ClosedLidScriptPermission.h"
#include "OculantCore/ClosedLid/Session/ClosedLidSessionError.h"
#include "OculantCore/ClosedLid/Power/LiveUserScriptLauncher.h"
#include "OculantCore/ClosedLid/Power/UserScriptPowerRunner.h"

#include "OculantCore/ClosedLid/ClosedLidTestSupport.h"

#include <csignal>
#include <gtest/gtest.h>
#include <sys/stat.h>

using namespace oculant;
using namespace oculant::test;

namespace {

// Records every argument list in call order and answers each run with the same preset result,
// which defaults to a missing script.
struct ScriptedLauncher final : UserScriptLaunching {
    UserScriptRun answer = UserScriptRun::missing();
    std::vector<std::vector<std::string>> runs;
    UserScriptRun run(const std::vector<std::string>& arguments) override {
        runs.push_back(arguments);
        return answer;
    }
};

// What the power runner throws for one command: a power error's code, the session error, or
// nothing for success.
std::string failureOf(UserScriptPowerRunner& runner, bool disabled) {
    // Returns the thrown error's text, so the cases compare messages across two error types rather
    // than error objects.
    try {
        runner.run(PowerCommand::setSleepDisabled(disabled));
    } catch (const ClosedLidPowerError& error) {
        return error.what();
    } catch (const ClosedLidSessionError& error) {
        return error.what();
    }
    return "success";
}

} // namespace

// firstWord skips leading spaces, tabs and newlines and stops at the next white space. All-blank
// output, a timeout and a missing script give no word.
TEST(UserScriptRun, FirstWordIsTheFirstPieceBetweenWhiteSpace) {
    EXPECT_EQ(UserScriptRun::finished("ok\n", std::nullopt).firstWord(), "ok");
    EXPECT_EQ(UserScriptRun::finished(" \t ok then more", 2).firstWord(), "ok");
    EXPECT_EQ(UserScriptRun::finished(" \n ", std::nullopt).firstWord(), std::nullopt);
    EXPECT_EQ(UserScriptRun::timedOut().firstWord(), std::nullopt);
    EXPECT_EQ(UserScriptRun::missing().firstWord(), std::nullopt);
}

TEST(UserScriptPowerRunner, SpeaksTheScriptProtocolAndMapsEveryAnswer) {
    struct Case {
        UserScriptRun run;
        std::string failure; // from the power runner
        ClosedLidScriptState state;
    };
    const std::string unavailable = ClosedLidPowerError(ClosedLidPowerError::Code::permissionUnavailable).what();
    // Success needs the first word to be exactly 'ok' with no exit status. Other output fails with
    // the exit status, or 1 when there is none: 'ok' with status 2 gives commandFailed(2), and
    // 'OK' with no status gives commandFailed(1). 'norule' and a missing script mean
    // permissionUnavailable, 'reverted' raises the session error, and a timeout gives
    // commandTimedOut. The probe reports ready only for the success answer and scriptMissing only
    // for a missing script.
    const Case cases[] = {
        {UserScriptRun::finished("ok\n", std::nullopt), "success", ClosedLidScriptState::ready},
        {UserScriptRun::finished("  ok and more", std::nullopt), "success", ClosedLidScriptState::ready},
        {UserScriptRun::finished("OK", std::nullopt), ClosedLidPowerError::commandFailed(1).what(),
         ClosedLidScriptState::ruleMissing},
        {UserScriptRun::finished("ok", 2), ClosedLidPowerError::commandFailed(2).what(),
         ClosedLidScriptState::ruleMissing},
        {UserScriptRun::finished("", std::nullopt), ClosedLidPowerError::commandFailed(1).what(),
         ClosedLidScriptState::ruleMissing},
        {UserScriptRun::finished("norule", 0), unavailable, ClosedLidScriptState::ruleMissing},
        {UserScriptRun::finished("reverted\n", 1),
         ClosedLidSessionError(ClosedLidSessionError::Code::revertedWhileUnresponsive).what(),
         ClosedLidScriptState::ruleMissing},
        {UserScriptRun::missing(), unavailable, ClosedLidScriptState::scriptMissing},
        {UserScriptRun::timedOut(), ClosedLidPowerError(ClosedLidPowerError::Code::commandTimedOut).what(),
         ClosedLidScriptState::ruleMissing},
    };
    for (const auto& c : cases) {
        auto launcher = std::make_shared<ScriptedLauncher>();
        launcher->answer = c.run;
        // 4242 is the runner's second argument, and the argument lists checked below show it
        // reaching the script after 'on'.
        UserScriptPowerRunner runner(launcher, 4242, std::nullopt);
        EXPECT_EQ(failureOf(runner, true), c.failure) << c.run.output;
        // A fresh permission over the same launcher probes with the same preset answer, so each
        // case also fixes the script state it implies.
        EXPECT_EQ(ClosedLidScriptPermission(launcher).state(), c.state) << c.run.output;
    }

    auto launcher = std::make_shared<ScriptedLauncher>();
    launcher->answer = UserScriptRun::finished("ok", std::nullopt);
    UserScriptPowerRunner runner(launcher, 4242, std::nullopt);
    runner.run(PowerCommand::setSleepDisabled(true));
    runner.run(PowerCommand::setSleepDisabled(false));
    (void)ClosedLidScriptPermission(launcher).state();
    // Turning sleep off sends only 'off', turning it on sends 'on' and the number, and the
    // permission check sends 'probe', in that call order.
    const std::vector<std::vector<std::string>> runs{{"on", "4242"}, {"off"}, {"probe"}};
    EXPECT_EQ(launcher->runs, runs);
}

TEST(LiveUserScriptLauncher, RunsTheScriptWithItsArgumentsAndStopsALateOne) {
    TempDir folder;
    const auto script = folder / "oculant-power";
    LiveUserScriptLauncher launcher(folder.path());
    // Before the script exists, running it reports missing rather than failing.
    EXPECT_EQ(launcher.run({"probe"}), UserScriptRun::missing());

    auto install = [&](const std::string& body) {
        writeFile(script, "#!/bin/sh\n" + body);
        ASSERT_EQ(::chmod(script.c_str(), 0755), 0);
    };
    // The script prints each argument followed by '|', writes to stderr and exits 2. Arguments
    // arrive separately even with a space inside, stderr stays out of the output, and the exit
    // status is kept.
    install("printf '%s|' \"$@\"; echo 'some error' >&2; exit 2\n");
    EXPECT_EQ(launcher.run({"on", "12 3"}), UserScriptRun::finished("on|12 3|", 2));

    // Far more output than is kept, in both streams, never blocks the script.
    install("head -c 300000 /dev/zero | tr '\\0' o; head -c 300000 /dev/zero >&2; exit 0\n");
    // Stdout is cut to captureLimit bytes while both streams keep draining, so the script reaches
    // its exit. Its status 0 comes back as no exit status.
    const auto loud = launcher.run({});
    EXPECT_EQ(loud, UserScriptRun::finished(std::string(LiveUserScriptLauncher::captureLimit, 'o'), std::nullopt));

    // Past the deadline: timedOut, and the script has been ended.
    install("echo $$ > '" + (folder / "pid").string() + "'; exec sleep 30\n");
    EXPECT_EQ(launcher.run({"beat"}), UserScriptRun::timedOut());
    // The script wrote its own process id before exec replaced it with sleep, so kill with signal
    // 0 failing shows that process is gone.
    const pid_t pid = std::stoi(readFile(folder / "pid"));
    EXPECT_NE(::kill(pid, 0), 0);

    // Without execute permission the script counts as missing.
    ASSERT_EQ(::chmod(script.c_str(), 0644), 0);
    EXPECT_EQ(launcher.run({"probe"}), UserScriptRun::missing());
}

// The scripts folder: in the simulated Mac when there is one, else in the data folder of the
// environment the entry handed down (XDG_DATA_HOME only when absolute), else nowhere.
TEST(LiveUserScriptLauncher, ScriptsFolderFollowsTheSimulatedMacThenTheDataFolder) {
    // A simulated root is used as is. Otherwise an absolute dataHome gets the app folder, a
    // relative, empty or absent one falls back to home's .local/share, and a relative or missing
    // home gives none.
    const std::filesystem::path leaf = "application-scripts/com.tarnquill.oculant";
    const struct {
        SimulatedRoot root;
        UserEnvironment user;
        std::optional<std::filesystem::path> folder;
    } cases[] = {
        {std::filesystem::path("/sim"), {.home = "/home/u", .dataHome = "/data"}, "/sim" / leaf},
        {std::nullopt, {.home = "/home/u", .dataHome = "/data"}, "/data/oculant" / leaf},
        {std::nullopt, {.home = "/home/u", .dataHome = "relative"}, "/home/u/.local/share/oculant" / leaf},
        {std::nullopt, {.home = "/home/u", .dataHome = ""}, "/home/u/.local/share/oculant" / leaf},
        {std::nullopt, {.home = "/home/u"}, "/home/u/.local/share/oculant" / leaf},
        {std::nullopt, {.home = "relative"}, std::nullopt},
        {std::nullopt, {}, std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(LiveUserScriptLauncher::scriptsFolder(c.root, c.user), c.folder)
            << c.user.home.value_or("no home") << " " << c.user.dataHome.value_or("no data");
}

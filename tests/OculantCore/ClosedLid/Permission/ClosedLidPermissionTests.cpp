/*
 * Checks how ClosedLidPermission classifies the sudoers rule, the exact rule and script texts, how
 * scripts are wrapped for osascript, and how an osascript exit is turned into an outcome. It then
 * drives install, remove and restore through a runner. The first tests build ClosedLidPermission
 * on System, whose seams stand in for the file stat, file read, sudo probe and administrator
 * check, and on ScriptedRunner, which stands in for the prompt. Later tests use the live seams and
 * the real OsascriptAdminRunner against a SimulatedMac, so they need the built oculant-sim.
 * promptOpen searches Linux's /proc for the simulated prompt.
 */
#include "OculantCore/ClosedLid/Permission/ClosedLidPermission.h"
#include "OculantCore/ClosedLid/Permission/OsascriptAdminRunner.h"
#include "OculantPlatform/PowerManagement/AdministratorScripts.h"

#include "OculantCore/ClosedLid/ClosedLidTestSupport.h"

#include "support/Subprocess.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

using namespace oculant;
using namespace oculant::test;

namespace {

using State = ClosedLidPermissionState;

// A regular file owned by 0:0 with mode 0440 and 136 bytes, the length of ruleContent(). The live
// stat of a freshly installed rule must equal it.
const ClosedLidFileInfo perfect{true, 0, 0, 0440, 136};

// Answers every run as told and remembers the scripts it got.
struct ScriptedRunner final : PrivilegedScriptRunning {
    PrivilegedScriptOutcome answer = PrivilegedScriptOutcome::succeeded();
    // Every wrapped script run() receives, in call order. Tests compare these with
    // AdministratorScripts::wrap of the expected script.
    std::vector<std::string> scripts;
    PrivilegedScriptOutcome run(const std::string& script, std::stop_token) override {
        scripts.push_back(script);
        return answer;
    }
};

// Seams over a described system; counts the probes.
struct System {
    bool admin = true;
    std::optional<ClosedLidFileInfo> file = perfect;
    // Defaults to the exact rule text, so the content check passes unless a case changes it.
    std::optional<std::string> bytes = ClosedLidPermission::ruleContent();
    bool probe = true;
    // How many times the probe seam was called. The cases show that state() probes sudo only when
    // the file is missing or passes every check.
    int probes = 0;

    // The lambdas capture `this`, so this System must stay in place and outlive the
    // ClosedLidPermission built from them. Copy a System before calling seams(), never after. The
    // order is stat, read, probe, administrator.
    ClosedLidPermission::Seams seams() {
        return {[this](std::string_view path) {
                    // The stat seam may only be asked about the rule's path.
                    EXPECT_EQ(path, "/private/etc/sudoers.d/oculant");
                    // The comma operator counts the call first and then yields the configured
                    // answer.
                    return file;
                },
                [this](std::string_view) { return bytes; }, [this] { return ++probes, probe; },
                [this] { return admin; }};
    }
};

// Whether a child of this process is the simulated Mac's osascript, asleep with its prompt open.
bool promptOpen() {
    // The parent pid as text, to compare with the fourth field of each /proc/<pid>/stat.
    const std::string parent = std::to_string(::getpid());
    std::error_code error;
    // The error_code overload turns a missing /proc into an empty loop, so the function answers
    // false instead of throwing.
    for (const auto& entry : std::filesystem::directory_iterator("/proc", error)) {
        const std::string stat = readFile(entry.path() / "stat");
        // The command name in parentheses can itself hold spaces or ')', so the last ')' is found.
        // After it come " S " (sleeping) and the parent pid. Example: "42 (sh) S 987 …" matches
        // when this process is 987.
        const auto name = stat.rfind(')');
        if (name == std::string::npos || stat.compare(name, 3, ") S") != 0 ||
            stat.compare(name + 4, parent.size() + 1, parent + " ") != 0)
            continue;
        // The arguments in cmdline are separated by NULs. Turning these into spaces lets one
        // substring search see the whole command line.
        std::string command = readFile(entry.path() / "cmdline");
        std::replace(command.begin(), command.end(), '\0', ' ');
        if (command.find(" stand-in osascript ") != std::string::npos)
            return true;
    }
    return false;
}

} // namespace

// Checks each state against how many times sudo was probed. A non-administrator is decided without
// a probe. Any stat or content mismatch gives needsRepair without a probe. A missing file is
// probed once: a refusal means notInstalled, an allowance means allowedByOtherRule. A perfect file
// is probed once: ready or blocked.
TEST(ClosedLidPermission, StateFollowsTheAccountTheRuleFileAndSudo) {
    struct Case {
        const char* name;
        System system;
        State state;
        int probes;
    };
    // Starts from the default System (administrator, perfect file, sudo allows) and applies a
    // single change.
    auto with = [](auto change) {
        System system;
        change(system);
        return system;
    };
    const std::vector<Case> cases{
        {"a perfect rule that sudo honours", System{}, State::ready, 1},
        {"not an administrator, even with a perfect file", with([](System& s) { s.admin = false; }), State::notAdmin, 0},
        {"no file, sudo refuses", with([](System& s) { s.file.reset(), s.probe = false; }), State::notInstalled, 1},
        {"no file, another rule allows both", with([](System& s) { s.file.reset(); }), State::allowedByOtherRule, 1},
        {"a symbolic link", with([](System& s) { s.file->isRegularFile = false; }), State::needsRepair, 0},
        {"owned by another user", with([](System& s) { s.file->owner = 501; }), State::needsRepair, 0},
        {"another group", with([](System& s) { s.file->group = 20; }), State::needsRepair, 0},
        {"mode 0640", with([](System& s) { s.file->mode = 0640; }), State::needsRepair, 0},
        {"set-user-id as well", with([](System& s) { s.file->mode = 04440; }), State::needsRepair, 0},
        {"one more line feed", with([](System& s) { s.file->size = 137; }), State::needsRepair, 0},
        {"unreadable", with([](System& s) { s.bytes.reset(); }), State::needsRepair, 0},
        {"other bytes of the same length",
         with([](System& s) { s.bytes = std::string(136, 'x'); }), State::needsRepair, 0},
        {"a perfect rule that sudo ignores", with([](System& s) { s.probe = false; }), State::blocked, 1},
    };
    // Each case is copied, so the seams capture this iteration's c.system. The probe count checked
    // afterwards is the one state() raised.
    for (auto c : cases) {
        ClosedLidPermission permission(c.system.seams(), std::make_shared<ScriptedRunner>());
        EXPECT_EQ(permission.state(), c.state) << c.name;
        EXPECT_EQ(c.system.probes, c.probes) << c.name;
    }
}

TEST(ClosedLidPermission, RuleAndScriptsAreExactlyTheseConstants) {
    const std::string rule = "Cmnd_Alias OCULANT_PMSET = /usr/bin/pmset -a disablesleep 0, /usr/bin/pmset -a "
                             "disablesleep 1\n%admin ALL=(root) NOPASSWD: OCULANT_PMSET\n";
    EXPECT_EQ(ClosedLidPermission::ruleContent(), rule);
    // The same 136 that `perfect` carries as its size.
    EXPECT_EQ(ClosedLidPermission::ruleContent().size(), 136u);
    EXPECT_EQ(ClosedLidPermission::rulePath, "/private/etc/sudoers.d/oculant");

    // The install script writes the rule to a root-only temporary file and checks it with visudo
    // -c. It installs it as root:wheel 0440 to a staging name in the same directory and moves it
    // into place. It then checks the installed file and deletes it if that check fails. The EXIT
    // trap removes the temporary and staging files on every path.
    EXPECT_EQ(ClosedLidPermission::installScript(),
              "set -eu; umask 077; tmp=$(/usr/bin/mktemp /private/var/root/oculant-sudoers.XXXXXX); "
              "stage=/private/etc/sudoers.d/.oculant-staging; trap '/bin/rm -f \"$tmp\" \"$stage\"' EXIT; "
              "/usr/bin/printf '%s\\n%s\\n' 'Cmnd_Alias OCULANT_PMSET = /usr/bin/pmset -a disablesleep 0, "
              "/usr/bin/pmset -a disablesleep 1' '%admin ALL=(root) NOPASSWD: OCULANT_PMSET' > \"$tmp\"; "
              "/usr/sbin/visudo -cf \"$tmp\"; /usr/bin/install -o root -g wheel -m 0440 \"$tmp\" \"$stage\"; "
              "/bin/mv -f \"$stage\" /private/etc/sudoers.d/oculant; /usr/sbin/visudo -cf "
              "/private/etc/sudoers.d/oculant || { /bin/rm -f /private/etc/sudoers.d/oculant; exit 1; }");
    // The trailing test makes the script exit nonzero if the file still exists after rm -f.
    EXPECT_EQ(ClosedLidPermission::removeScript(),
              "set -eu; /bin/rm -f /private/etc/sudoers.d/oculant; test ! -e /private/etc/sudoers.d/oculant");
    EXPECT_EQ(AdministratorScripts::restoreScript(), "/usr/bin/pmset -a disablesleep 0");

    // Two listing probes: `sudo -n -l` for disablesleep 1 first, then for 0.
    const std::vector<std::vector<std::string>> probes{
        {"-n", "-l", "/usr/bin/pmset", "-a", "disablesleep", "1"},
        {"-n", "-l", "/usr/bin/pmset", "-a", "disablesleep", "0"},
    };
    EXPECT_EQ(ClosedLidPermission::probeArgumentSets(), probes);
}

TEST(ClosedLidPermission, WrappingEscapesBackslashesThenQuotesAndUnwrapsOnlyThatForm) {
    // The printf format's backslashes are doubled and every double quote gets a backslash.
    const std::string wrapped = AdministratorScripts::wrap(ClosedLidPermission::installScript());
    // Backslashes are doubled before quotes are escaped. In the other order, the backslashes added
    // for the quotes would be doubled as well, giving \\" instead of \".
    EXPECT_EQ(wrapped,
              "do shell script \"set -eu; umask 077; tmp=$(/usr/bin/mktemp /private/var/root/oculant-sudoers.XXXXXX); "
              "stage=/private/etc/sudoers.d/.oculant-staging; trap '/bin/rm -f \\\"$tmp\\\" \\\"$stage\\\"' EXIT; "
              "/usr/bin/printf '%s\\\\n%s\\\\n' 'Cmnd_Alias OCULANT_PMSET = /usr/bin/pmset -a disablesleep 0, "
              "/usr/bin/pmset -a disablesleep 1' '%admin ALL=(root) NOPASSWD: OCULANT_PMSET' > \\\"$tmp\\\"; "
              "/usr/sbin/visudo -cf \\\"$tmp\\\"; /usr/bin/install -o root -g wheel -m 0440 \\\"$tmp\\\" "
              "\\\"$stage\\\"; /bin/mv -f \\\"$stage\\\" /private/etc/sudoers.d/oculant; /usr/sbin/visudo -cf "
              "/private/etc/sudoers.d/oculant || { /bin/rm -f /private/etc/sudoers.d/oculant; exit 1; }\" with "
              "administrator privileges");
    // Input a, \, ", b becomes a, \, \, \, ", b. The backslash becomes two, and the quote gains
    // one.
    EXPECT_EQ(AdministratorScripts::wrap("a\\\"b"), "do shell script \"a\\\\\\\"b\" with administrator privileges");
    for (const auto& script : {ClosedLidPermission::installScript(), ClosedLidPermission::removeScript(),
                               AdministratorScripts::restoreScript()})
        EXPECT_EQ(AdministratorScripts::unwrap(AdministratorScripts::wrap(script)), script);
    // Rejected forms: an unescaped inner quote; a backslash followed by n; an escaped final quote
    // that leaves the string open; a missing privileges suffix; text after the suffix.
    for (const char* source : {"do shell script \"a\"b\" with administrator privileges",
                               "do shell script \"a\\nb\" with administrator privileges",
                               "do shell script \"a\\\" with administrator privileges", "do shell script \"ab\"",
                               "do shell script \"\" with administrator privileges and more"})
        EXPECT_FALSE(AdministratorScripts::unwrap(source).has_value()) << source;
}

// A timeout wins even over status 0. Status 0 otherwise succeeds whatever stderr holds. "-128" or
// "User canceled" anywhere in stderr means cancelled. Any other failure uses stderr with its outer
// whitespace trimmed, and a generic message when that leaves nothing.
TEST(ClosedLidPermission, OutcomeOfAnOsascriptRun) {
    struct Case {
        int status;
        const char* error;
        bool timedOut;
        PrivilegedScriptOutcome outcome;
    };
    const Case cases[] = {
        {1, "", true, PrivilegedScriptOutcome::failed("The administrator prompt timed out.")},
        {0, "", true, PrivilegedScriptOutcome::failed("The administrator prompt timed out.")},
        {0, "noise", false, PrivilegedScriptOutcome::succeeded()},
        {1, "0:10: execution error: User canceled. (-128)\n", false, PrivilegedScriptOutcome::cancelled()},
        {1, "something -128 else", false, PrivilegedScriptOutcome::cancelled()},
        {1, "User canceled whatever", false, PrivilegedScriptOutcome::cancelled()},
        {1, "\n  visudo: syntax error \t\n", false, PrivilegedScriptOutcome::failed("visudo: syntax error")},
        {1, " \n\t ", false, PrivilegedScriptOutcome::failed("The administrator command failed.")},
        {15, "", false, PrivilegedScriptOutcome::failed("The administrator command failed.")},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ClosedLidPermission::outcome(c.status, c.error, c.timedOut), c.outcome) << c.error;
}

// A non-administrator install fails before the runner is used. Install and remove run their
// wrapped script. Completed and failed outcomes carry the state read again afterwards, while
// cancelled carries none.
TEST(ClosedLidPermission, InstallRemoveAndRestoreRunTheirScriptAndReadTheStateAgain) {
    using Outcome = ClosedLidPermissionOutcome;
    struct Case {
        const char* name;
        bool admin;
        PrivilegedScriptOutcome answer;
        bool install;
        Outcome outcome;
        std::size_t scripts;
    };
    const Case cases[] = {
        {"install by a non-administrator never prompts", false, PrivilegedScriptOutcome::succeeded(), true,
         Outcome::failed("Your account isn't an administrator, so the rule can't cover it.", State::notAdmin), 0},
        {"install completes with the state found afterwards", true, PrivilegedScriptOutcome::succeeded(), true,
         Outcome::completed(State::blocked), 1},
        {"install cancelled", true, PrivilegedScriptOutcome::cancelled(), true, Outcome::cancelled(), 1},
        {"install fails", true, PrivilegedScriptOutcome::failed("visudo: bad"), true,
         Outcome::failed("visudo: bad", State::blocked), 1},
        {"remove needs no administrator test", false, PrivilegedScriptOutcome::succeeded(), false,
         Outcome::completed(State::notAdmin), 1},
    };
    for (const auto& c : cases) {
        System system;
        system.admin = c.admin;
        // With the probe refusing, a perfect file reads back as blocked rather than ready, so the
        // state after the run is clearly a fresh read.
        system.probe = false;
        auto runner = std::make_shared<ScriptedRunner>();
        runner->answer = c.answer;
        ClosedLidPermission permission(system.seams(), runner);
        EXPECT_EQ(c.install ? permission.install() : permission.remove(), c.outcome) << c.name;
        // ASSERT stops the case here, so the scripts[0] below is only read when a script ran.
        ASSERT_EQ(runner->scripts.size(), c.scripts) << c.name;
        if (c.scripts == 1) {
            EXPECT_EQ(runner->scripts[0], AdministratorScripts::wrap(c.install ? ClosedLidPermission::installScript()
                                                                               : ClosedLidPermission::removeScript()))
                << c.name;
        }
    }

    // restoreNormalSleep passes the runner's outcome through unchanged, runs only the wrapped
    // restore script, and never probes sudo.
    System system;
    auto runner = std::make_shared<ScriptedRunner>();
    runner->answer = PrivilegedScriptOutcome::failed("no");
    ClosedLidPermission permission(system.seams(), runner);
    EXPECT_EQ(permission.restoreNormalSleep(), PrivilegedScriptOutcome::failed("no"));
    EXPECT_EQ(runner->scripts, std::vector<std::string>{AdministratorScripts::wrap("/usr/bin/pmset -a disablesleep 0")});
    EXPECT_EQ(system.probes, 0);
}

// The steps build on each other, and each applies its verbs on top of the Mac the previous steps
// left. An other rule allowing only disable still reads as notInstalled, so both commands must be
// allowed.
TEST(ClosedLidPermission, LiveSeamsReadTheSimulatedMac) {
    SimulatedMac mac;
    const auto rule = mac.root() / "private/etc/sudoers.d/oculant";
    ClosedLidPermission permission(ClosedLidPermission::Seams::live(mac.simulatedRoot()),
                                   std::make_shared<ScriptedRunner>());
    struct Step {
        std::vector<std::vector<std::string>> verbs;
        State state;
    };
    const Step steps[] = {
        {{}, State::notInstalled},
        {{{"other-sudo-rule", "disable-only"}}, State::notInstalled},
        {{{"other-sudo-rule", "both"}}, State::allowedByOtherRule},
        {{{"other-sudo-rule", "none"}, {"sudo-rule", "install"}}, State::ready},
        {{{"sudo-honors-rule", "no"}}, State::blocked},
        {{{"administrator", "no"}}, State::notAdmin},
        {{{"administrator", "yes"}, {"sudo-honors-rule", "yes"}}, State::ready},
    };
    for (const auto& step : steps) {
        for (const auto& verb : step.verbs)
            mac.set(verb);
        // Labels a failure with the name of the step's last verb, or "init" for the untouched Mac.
        EXPECT_EQ(permission.state(), step.state) << (step.verbs.empty() ? "init" : step.verbs.back()[0]);
    }

    // The recorded owner counts, a mode change and a link are seen on disk.
    EXPECT_EQ(ClosedLidPermission::liveStat(mac.simulatedRoot(), ClosedLidPermission::rulePath), perfect);
    ASSERT_EQ(::chmod(rule.c_str(), 0640), 0);
    EXPECT_EQ(permission.state(), State::needsRepair);
    const auto real = rule.parent_path() / "real";
    // The real file gets back its 0440 mode, and the rule path becomes a relative link to it.
    // needsRepair then shows that the link itself is examined, not its target.
    std::filesystem::rename(rule, real);
    ASSERT_EQ(::chmod(real.c_str(), 0440), 0);
    std::filesystem::create_symlink("real", rule);
    EXPECT_EQ(permission.state(), State::needsRepair);
    std::filesystem::remove(rule);
    EXPECT_FALSE(
        ClosedLidPermission::liveStat(mac.simulatedRoot(), ClosedLidPermission::rulePath).has_value());
    // Step four set the other rule back to none, so an absent file now reads as notInstalled.
    EXPECT_EQ(permission.state(), State::notInstalled);

    // A sudo that hangs is ended after its 3 s and counts as a refusal.
    mac.set({"other-sudo-rule", "both"});
    mac.set({"sudo", "hang"});
    EXPECT_FALSE(ClosedLidPermission::liveProbe(mac.simulatedRoot()));
}

// The steps build on each other. The runner passes the script to the simulated osascript, which
// answers as the admin-prompt and visudo facts say.
TEST(ClosedLidPermission, TheAdministratorPromptOfTheSimulatedMac) {
    SimulatedMac mac;
    const auto rule = mac.root() / "private/etc/sudoers.d/oculant";
    ClosedLidPermission permission(ClosedLidPermission::Seams::live(mac.simulatedRoot()),
                                   std::make_shared<OsascriptAdminRunner>(mac.simulatedRoot()));
    using Kind = ClosedLidPermissionOutcome::Kind;
    struct Step {
        std::vector<std::vector<std::string>> verbs; // set before the operation
        bool install;
        Kind kind;
        State state;        // not for `cancelled`
        std::string text;   // contained in the failure's message
        bool ruleAfterwards;
    };
    const Step steps[] = {
        {{{"admin-prompt", "cancel"}}, true, Kind::cancelled, State::notInstalled, "", false},
        {{{"admin-prompt", "accept"}, {"visudo", "reject-staged"}}, true, Kind::failed, State::notInstalled,
         "syntax error", false},
        {{{"visudo", "reject-installed"}}, true, Kind::failed, State::notInstalled, "syntax error", false},
        {{{"visudo", "accept"}, {"admin-prompt", "fail", "1", "execution error: The disk is locked. (1)"}}, true,
         Kind::failed, State::notInstalled, "execution error: The disk is locked. (1)", false},
        {{{"admin-prompt", "accept"}}, true, Kind::completed, State::ready, "", true},
        {{}, true, Kind::completed, State::ready, "", true},
        {{}, false, Kind::completed, State::notInstalled, "", false},
        {{}, false, Kind::completed, State::notInstalled, "", false},
    };
    int index = 0;
    for (const auto& step : steps) {
        for (const auto& verb : step.verbs)
            mac.set(verb);
        const auto outcome = step.install ? permission.install() : permission.remove();
        EXPECT_EQ(outcome.kind, step.kind) << "step " << index;
        if (step.kind != Kind::cancelled) {
            EXPECT_EQ(outcome.state, step.state) << "step " << index;
        }
        // An empty text always matches, since find("") returns 0.
        EXPECT_NE(outcome.message.find(step.text), std::string::npos) << "step " << index << ": " << outcome.message;
        EXPECT_EQ(std::filesystem::exists(rule), step.ruleAfterwards) << "step " << index;
        ++index;
    }
    // What the accepted install left: the 136 bytes at 0440, recorded as root:wheel.
    ASSERT_EQ(permission.install(), ClosedLidPermissionOutcome::completed(State::ready));
    EXPECT_EQ(readFile(rule), ClosedLidPermission::ruleContent());
    EXPECT_EQ(modeOf(rule), 0440u);
    // The file-owners fact holds the owner and group the install recorded for the rule path.
    EXPECT_EQ(mac.fact("file-owners")["/private/etc/sudoers.d/oculant"], parseJSON(R"({"group":0,"owner":0})"));

    mac.set({"sleep-disabled", "true"});
    EXPECT_EQ(permission.restoreNormalSleep(), PrivilegedScriptOutcome::succeeded());
    // Restoring clears both the effective and the stored SleepDisabled values.
    EXPECT_EQ(mac.sleepSetting(), (ClosedLidReadback{false, false}));
    mac.set({"admin-prompt", "cancel"});
    EXPECT_EQ(permission.restoreNormalSleep(), PrivilegedScriptOutcome::cancelled());
}

TEST(OsascriptAdminRunner, EndsAPromptLeftOpenAndSaysWhatHappened) {
    SimulatedMac mac;
    mac.set({"admin-prompt", "hang"});
    const auto script = AdministratorScripts::wrap(AdministratorScripts::restoreScript());
    // The third argument is 0.3, so the hanging prompt ends as a timeout.
    EXPECT_EQ(OsascriptAdminRunner(mac.simulatedRoot(), "/usr/bin/osascript", 0.3).run(script),
              PrivilegedScriptOutcome::failed("The administrator prompt timed out."));

    // A stop request ends it as well; without error text that is a plain failure.
    std::stop_source stop;
    // Waits with waitFor until promptOpen sees the hanging osascript, then asks for a stop. The
    // jthread is joined when it leaves scope.
    std::jthread stopper([&] {
        EXPECT_TRUE(waitFor([] { return promptOpen(); }, 20));
        stop.request_stop();
    });
    EXPECT_EQ(OsascriptAdminRunner(mac.simulatedRoot()).run(script, stop.get_token()),
              PrivilegedScriptOutcome::failed("The administrator command failed."));

    // A program path that doesn't exist yields the couldn't-start failure rather than a timeout or
    // exit status.
    EXPECT_EQ(OsascriptAdminRunner(mac.simulatedRoot(), "/usr/bin/no-such-osascript").run(script),
              PrivilegedScriptOutcome::failed("The administrator command couldn't start."));
    // Anything but the three scripts is refused.
    mac.set({"admin-prompt", "accept"});
    // The prompt accepts, yet a wrapped disablesleep 1 still fails, because the simulated
    // osascript refuses it.
    EXPECT_EQ(OsascriptAdminRunner(mac.simulatedRoot())
                  .run(AdministratorScripts::wrap("/usr/bin/pmset -a disablesleep 1"))
                  .kind,
              PrivilegedScriptOutcome::Kind::failed);
}

TEST(OsascriptAdminRunner, GivesOnlyPathAndLangAndKeepsTheFirst64KiBOfErrorText) {
    SimulatedMac mac;
    // Replaces the Mac's osascript with a script that writes its sorted environment (without PWD)
    // to stderr, then 300000 'x's, and exits 3.
    const auto osascript = mac.root() / "usr/bin/osascript";
    // Prints its environment, then far more error text than is kept.
    writeFile(osascript, "#!/bin/sh\nenv | grep -v '^PWD=' | sort >&2\nhead -c 300000 /dev/zero | tr '\\0' x >&2\nexit 3\n");
    ASSERT_EQ(::chmod(osascript.c_str(), 0755), 0);
    const auto outcome = OsascriptAdminRunner(mac.simulatedRoot()).run("anything");
    ASSERT_EQ(outcome.kind, PrivilegedScriptOutcome::Kind::failed);
    // 300000 bytes exceed standardErrorLimit, so the message is cut to exactly that length and its
    // start is kept.
    EXPECT_EQ(outcome.message.size(), OsascriptAdminRunner::standardErrorLimit);
    const auto environment = outcome.message.substr(0, outcome.message.find('x'));
    // The child sees only LANG and PATH.
    EXPECT_EQ(environment, "LANG=en_US.UTF-8\nPATH=/usr/bin:/bin:/usr/sbin:/sbin\n");
}

#include "OculantPlatform/Foundation/JSONValue.h"
#include "OculantPlatform/Simulation/SimulatedStandIns.h"

#include "support/ScopedEnvironment.h"
#include "support/Subprocess.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

using namespace oculant;
using oculant::test::TempDir;

namespace {

std::filesystem::path simProgram() {
    return std::filesystem::path(OCULANT_TEST_BUILD_DIR) / "bin/oculant-sim";
}

// A simulated Mac at a path with a space and a quote, which the stand-ins must carry intact.
struct Mac {
    TempDir scratch;
    // Declared after scratch, because members are initialized in the order they are declared and
    // root needs scratch's path.
    std::filesystem::path root = scratch / "it's a mac";

    Mac() { EXPECT_EQ(run({"init", root.string()}).exitStatus, 0); }

    test::ProcessResult run(std::vector<std::string> arguments) const {
        // init takes the root as its own argument, so only the other verbs get the --root prefix.
        if (arguments.front() != "init")
            arguments.insert(arguments.begin(), {"--root", root.string()});
        return test::runProcess(simProgram(), arguments,
                                test::environmentWith({{"OCULANT_SIM_ROOT", std::nullopt}}));
    }
    // Runs a stand-in as sudo runs it: by its path, with an empty environment.
    test::ProcessResult standIn(const std::string& command, const std::vector<std::string>& arguments) const {
        // With no environment at all, the script can learn its root only from what init wrote into
        // it.
        return test::runProcess(root / "usr/bin" / command, arguments, {});
    }
    // With escapeSlashes off, path keys such as /private/etc/sudoers.d/oculant stay readable in
    // the expected text.
    std::string fact(const std::string& group) const {
        return writeJSON(parseJSON(test::readFile(root / "facts" / (group + ".json"))),
                         {.sortKeys = true, .escapeSlashes = false});
    }
};

} // namespace

TEST(OculantSimClosedLid, VerbsSetTheClosedLidFacts) {
    Mac mac;
    struct Step {
        std::vector<std::string> arguments;
        int status;
        std::string group;
        std::string value; // the file's compact JSON afterwards
    };
    // sleep-disabled takes the effective value and an optional stored one that defaults to it, and
    // "unreadable" makes stored null; a step that ends with status 2 leaves the file as the
    // previous step left it.
    const std::vector<Step> steps{
        {{"sleep-disabled", "true"},
         0,
         "sleep-setting",
         R"({"SleepDisabled":{"effective":true,"stored":true}})"},
        {{"sleep-disabled", "false", "unreadable"},
         0,
         "sleep-setting",
         R"({"SleepDisabled":{"effective":false,"stored":null}})"},
        {{"sleep-disabled", "yes"},
         2,
         "sleep-setting",
         R"({"SleepDisabled":{"effective":false,"stored":null}})"},
        {{"lid", "closed"}, 0, "lid", R"({"closed":true})"},
        {{"lid", "unreadable"}, 0, "lid", R"({"closed":null})"},
        {{"thermal", "critical"}, 0, "thermal", R"({"state":"critical"})"},
        {{"thermal", "hot"}, 2, "thermal", R"({"state":"critical"})"},
        {{"administrator", "no"}, 0, "account", R"({"administrator":false})"},
        {{"sleep-requests", "refuse", "-536870160"},
         0,
         "sleep-requests",
         R"({"count":0,"refuse":-536870160})"},
        {{"sleep-requests", "refuse", "0"}, 2, "sleep-requests", R"({"count":0,"refuse":-536870160})"},
        {{"sleep-requests", "accept"}, 0, "sleep-requests", R"({"count":0,"refuse":null})"},
        {{"sudo", "fail", "2", "no way"},
         0,
         "commands",
         R"({"pmset":{"fail":null,"hang":false,"stuck":false},"sudo":{"fail":{"status":2,"text":"no way"},"hang":false}})"},
        {{"pmset", "stuck"},
         0,
         "commands",
         R"({"pmset":{"fail":null,"hang":false,"stuck":true},"sudo":{"fail":{"status":2,"text":"no way"},"hang":false}})"},
        {{"sudo", "stuck"},
         2,
         "commands",
         R"({"pmset":{"fail":null,"hang":false,"stuck":true},"sudo":{"fail":{"status":2,"text":"no way"},"hang":false}})"},
        {{"sudo", "hang"},
         0,
         "commands",
         R"({"pmset":{"fail":null,"hang":false,"stuck":true},"sudo":{"fail":null,"hang":true}})"},
        {{"pmset", "crash-caller", "250"},
         0,
         "commands",
         R"({"pmset":{"crashCaller":250,"fail":null,"hang":false,"stuck":false},"sudo":{"fail":null,"hang":true}})"},
        {{"pmset", "crash-caller", "60001"},
         2,
         "commands",
         R"({"pmset":{"crashCaller":250,"fail":null,"hang":false,"stuck":false},"sudo":{"fail":null,"hang":true}})"},
        {{"sudo", "crash-caller", "5"},
         2,
         "commands",
         R"({"pmset":{"crashCaller":250,"fail":null,"hang":false,"stuck":false},"sudo":{"fail":null,"hang":true}})"},
        {{"pmset", "normal"},
         0,
         "commands",
         R"({"pmset":{"fail":null,"hang":false,"stuck":false},"sudo":{"fail":null,"hang":true}})"},
        {{"sudo-rule", "install"},
         0,
         "file-owners",
         R"({"/private/etc/sudoers.d/oculant":{"group":0,"owner":0}})"},
        {{"sudo-rule", "remove"}, 0, "file-owners", "{}"},
    };
    // On a wrong status the program's standard error is printed to show why.
    for (const auto& step : steps) {
        const auto result = mac.run(step.arguments);
        EXPECT_EQ(result.exitStatus, step.status) << step.arguments.front() << ": " << result.standardError;
        EXPECT_EQ(mac.fact(step.group), step.value) << step.arguments.front();
    }

    // show prints the setting under its own name, so a person sees what closed-lid mode did.
    ASSERT_EQ(mac.run({"sleep-disabled", "true", "false"}).exitStatus, 0);
    const auto shown = parseJSON(mac.run({"show"}).standardOutput);
    EXPECT_EQ(shown["sleep-setting"]["SleepDisabled"],
              JSON::parse(R"({"effective": true, "stored": false})"));
}

TEST(OculantSimClosedLid, InitInstallsStandInsThatCarryTheirRoot) {
    Mac mac;
    for (const char* command : {"sudo", "pmset"}) {
        const auto script = mac.root / "usr/bin" / command;
        struct stat info {};
        ASSERT_EQ(::stat(script.c_str(), &info), 0) << command;
        EXPECT_TRUE(info.st_mode & S_IXUSR) << command;
        // The root is single-quoted for the shell, and its apostrophe is written as '\'' (end the
        // quote, an escaped quote, start again), so the script gets the path with its space and
        // quote intact.
        EXPECT_NE(test::readFile(script).find("--root '" + mac.scratch.path().string() + "/it'\\''s a mac'"),
                  std::string::npos)
            << test::readFile(script);
    }
    // init resets the facts, and with the recorded owners the rule goes too.
    ASSERT_EQ(mac.run({"sudo-rule", "install"}).exitStatus, 0);
    ASSERT_EQ(mac.run({"init", mac.root.string()}).exitStatus, 0);
    EXPECT_FALSE(std::filesystem::exists(mac.root / "private/etc/sudoers.d/oculant"));
}

TEST(OculantSimClosedLid, StandInSudoAllowsOnlyTheRuleForAnAdministrator) {
    Mac mac;
    const auto rule = mac.root / "private/etc/sudoers.d/oculant";
    const std::vector<std::string> turnOff{"-n", "/usr/bin/pmset", "-a", "disablesleep", "1"};
    const std::string refused = "sudo: a password is required\n";
    struct Case {
        const char* name;
        std::function<void()> arrange;
        std::vector<std::string> arguments;
        int status;
        std::string error;
    };
    // Each case builds on the rule file, administrator fact and recorded owners that earlier cases
    // left; a refusal prints the password message and exits 1.
    const std::vector<Case> cases{
        {"no rule", [] {}, turnOff, 1, refused},
        {"the rule",
         [&] {
             mac.run({"sudo-rule", "install"});
         },
         turnOff, 0, ""},
        {"not an administrator",
         [&] {
             mac.run({"administrator", "no"});
         },
         turnOff, 1, refused},
        {"administrator again",
         [&] {
             mac.run({"administrator", "yes"});
         },
         turnOff, 0, ""},
        {"mode 0640", [&] { ::chmod(rule.c_str(), 0640); }, turnOff, 1, refused},
        {"an extra line feed",
         [&] {
             // The rule must match SudoRule::content byte for byte and have mode 0440; one extra
             // line feed is enough to refuse it.
             test::writeFile(rule, std::string(SudoRule::content) + "\n");
             ::chmod(rule.c_str(), 0440);
         },
         turnOff, 1, refused},
        {"no recorded owner",
         [&] {
             mac.run({"sudo-rule", "install"});
             // Emptying the recorded owners makes the installed rule count as absent, even though
             // the file is still in place.
             test::writeFile(mac.root / "facts/file-owners.json", "{}");
         },
         turnOff, 1, refused},
        {"reinstalled",
         [&] {
             mac.run({"sudo-rule", "install"});
         },
         turnOff, 0, ""},
        {"another command",
         [] {},
         {"-n", "/usr/bin/pmset", "-a", "sleep", "1"},
         1,
         "sudo: the simulated Mac's sudo runs only -n /usr/bin/pmset -a disablesleep 0|1.\n"},
        {"without -n",
         [] {},
         {"/usr/bin/pmset", "-a", "disablesleep", "1"},
         1,
         "sudo: the simulated Mac's sudo runs only -n /usr/bin/pmset -a disablesleep 0|1.\n"},
    };
    for (const auto& c : cases) {
        // Each case starts with sleep not disabled, so the setting afterwards shows whether sudo
        // ran pmset: effective and stored both true on success and both false otherwise.
        ASSERT_EQ(mac.run({"sleep-disabled", "false"}).exitStatus, 0);
        c.arrange();
        const auto result = mac.standIn("sudo", c.arguments);
        EXPECT_EQ(result.exitStatus, c.status) << c.name;
        EXPECT_EQ(result.standardError, c.error) << c.name;
        const bool changed = c.status == 0;
        EXPECT_EQ(mac.fact("sleep-setting"), changed
                                                 ? R"({"SleepDisabled":{"effective":true,"stored":true}})"
                                                 : R"({"SleepDisabled":{"effective":false,"stored":false}})")
            << c.name;
    }

    const auto pmset = mac.standIn("pmset", {"-a", "disablesleep", "2"});
    EXPECT_EQ(pmset.exitStatus, 1);
    EXPECT_EQ(pmset.standardError, "pmset: the simulated Mac's pmset runs only -a disablesleep 0|1.\n");
}

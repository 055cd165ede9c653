#include "OculantPlatform/PowerManagement/AdministratorScripts.h"
#include "OculantPlatform/Simulation/SimulatedAdministration.h"

#include "OculantCore/ClosedLid/ClosedLidTestSupport.h"

#include <gtest/gtest.h>

using namespace oculant;
using namespace oculant::test;

namespace {

// Runs a stand-in as the system would: by its path, with an empty environment.
ProcessResult standIn(const SimulatedMac& mac, const std::string& path, const std::vector<std::string>& arguments) {
    // The path is absolute, such as "/usr/bin/sudo". Appending an absolute path replaces the root,
    // so the leading slash is dropped to place the program under the root.
    return runProcess(mac.root() / path.substr(1), arguments, {});
}

std::string compact(const JSON& value) {
    // Sorted keys and unescaped slashes give one canonical text that can be compared with the
    // literals below.
    return writeJSON(value, {.sortKeys = true, .escapeSlashes = false});
}

} // namespace

TEST(SimulatedAdministration, VerbsSetThePromptSudoAndHelperFacts) {
    SimulatedMac mac;
    // Without files: the prompt accepts, no other rule, no older helper.
    for (const char* group : {"admin-prompt", "sudo-policy", "helper-job"})
        EXPECT_FALSE(std::filesystem::exists(mac.root() / "facts" / (std::string(group) + ".json"))) << group;
    EXPECT_EQ(SimulatedHelperJob::registrationIn(mac.root()), SimulatedHelperJob::Registration::notFound);
    struct Step {
        std::vector<std::string> arguments;
        int status;
        std::string group;
        std::string value;
    };
    // A refused verb exits 2 and leaves its group unchanged: fail without status and text, visudo
    // "maybe", helper-job "gone". The visudo answer is stored in the admin-prompt group. Choosing
    // "hang" clears the earlier fail details to null. A loaded job reads as enabled, and an absent
    // one as notRegistered.
    const std::vector<Step> steps{
        {{"sudo-honors-rule", "yes"}, 0, "sudo-policy", R"({"honorsRule":true,"otherRule":"none"})"},
        {{"admin-prompt", "fail", "2", "no"}, 0, "admin-prompt",
         R"({"answer":"fail","fail":{"status":2,"text":"no"},"visudo":"accept"})"},
        {{"admin-prompt", "fail"}, 2, "admin-prompt",
         R"({"answer":"fail","fail":{"status":2,"text":"no"},"visudo":"accept"})"},
        {{"admin-prompt", "hang"}, 0, "admin-prompt", R"({"answer":"hang","fail":null,"visudo":"accept"})"},
        {{"visudo", "reject-installed"}, 0, "admin-prompt",
         R"({"answer":"hang","fail":null,"visudo":"rejectInstalled"})"},
        {{"visudo", "maybe"}, 2, "admin-prompt", R"({"answer":"hang","fail":null,"visudo":"rejectInstalled"})"},
        {{"other-sudo-rule", "disable-only"}, 0, "sudo-policy", R"({"honorsRule":true,"otherRule":"disableOnly"})"},
        {{"sudo-honors-rule", "no"}, 0, "sudo-policy", R"({"honorsRule":false,"otherRule":"disableOnly"})"},
        {{"helper-unregister", "normal"}, 0, "helper-job",
         R"({"job":"absent","registration":"notRegistered","unregister":"normal"})"},
        {{"helper-job", "loaded"}, 0, "helper-job",
         R"({"job":"loaded","registration":"enabled","unregister":"normal"})"},
        {{"helper-unregister", "leave"}, 0, "helper-job",
         R"({"job":"loaded","registration":"enabled","unregister":"leave"})"},
        {{"helper-job", "hang"}, 0, "helper-job", R"({"job":"hang","registration":"enabled","unregister":"leave"})"},
        {{"helper-job", "absent"}, 0, "helper-job",
         R"({"job":"absent","registration":"notRegistered","unregister":"leave"})"},
        {{"helper-job", "gone"}, 2, "helper-job",
         R"({"job":"absent","registration":"notRegistered","unregister":"leave"})"},
    };
    for (const auto& step : steps) {
        EXPECT_EQ(mac.sim(step.arguments).exitStatus, step.status) << step.arguments[0];
        EXPECT_EQ(compact(mac.fact(step.group)), step.value) << step.arguments[0];
    }
}

TEST(SimulatedAdministration, SudoListsWhatTheRulesAllow) {
    SimulatedMac mac;
    struct Case {
        std::vector<std::vector<std::string>> verbs;
        bool disable; // sudo -n -l ... disablesleep 1
        bool enable;  // ... disablesleep 0
    };
    const Case cases[] = {
        {{}, false, false},
        {{{"other-sudo-rule", "disable-only"}}, true, false},
        {{{"other-sudo-rule", "both"}}, true, true},
        {{{"other-sudo-rule", "none"}, {"sudo-rule", "install"}}, true, true},
        {{{"sudo-honors-rule", "no"}}, false, false},
        {{{"sudo-honors-rule", "yes"}, {"administrator", "no"}}, false, false},
    };
    for (const auto& c : cases) {
        for (const auto& verb : c.verbs)
            mac.set(verb);
        // Each case lists both disablesleep flags. An allowed flag exits 0 and echoes the command
        // line with a newline. A refused flag exits 1 and prints nothing.
        for (const auto& [flag, allowed] : {std::pair{"1", c.disable}, std::pair{"0", c.enable}}) {
            const auto result = standIn(mac, "/usr/bin/sudo", {"-n", "-l", "/usr/bin/pmset", "-a", "disablesleep", flag});
            EXPECT_EQ(result.exitStatus, allowed ? 0 : 1) << flag;
            EXPECT_EQ(result.standardOutput, allowed ? "/usr/bin/pmset -a disablesleep " + std::string(flag) + "\n" : "");
        }
    }
    // Another rule lets the command itself run too.
    mac.set({"other-sudo-rule", "both"});
    // Without -l, the allowed command runs and sets both the effective and stored SleepDisabled to
    // true.
    EXPECT_EQ(standIn(mac, "/usr/bin/sudo", {"-n", "/usr/bin/pmset", "-a", "disablesleep", "1"}).exitStatus, 0);
    EXPECT_EQ(mac.sleepSetting(), (ClosedLidReadback{true, true}));
    // The same listing with -l before -n is refused.
    EXPECT_EQ(standIn(mac, "/usr/bin/sudo", {"-l", "-n", "/usr/bin/pmset", "-a", "disablesleep", "1"}).exitStatus, 1);
}

TEST(SimulatedAdministration, OsascriptAndLaunchctlAcceptOnlyTheirOwnCommandLines) {
    SimulatedMac mac;
    const auto restore = AdministratorScripts::wrap(AdministratorScripts::restoreScript());
    // Refused: a wrapped disablesleep 1, the remove script with a command appended, an unwrapped
    // script, two -e options, and a script without -e. The sleep setting checked next shows that
    // none of them ran.
    const std::vector<std::vector<std::string>> refused{
        {"-e", AdministratorScripts::wrap("/usr/bin/pmset -a disablesleep 1")},
        {"-e", AdministratorScripts::wrap(AdministratorScripts::removeScript() + "; rm -rf /")},
        {"-e", AdministratorScripts::restoreScript()},
        {"-e", restore, "-e", restore},
        {restore},
    };
    mac.set({"sleep-disabled", "true"});
    for (const auto& arguments : refused)
        EXPECT_EQ(standIn(mac, "/usr/bin/osascript", arguments).exitStatus, 1) << arguments.back();
    EXPECT_EQ(mac.sleepSetting(), (ClosedLidReadback{true, true}));
    EXPECT_EQ(standIn(mac, "/usr/bin/osascript", {"-e", restore}).exitStatus, 0);
    EXPECT_EQ(mac.sleepSetting(), (ClosedLidReadback{false, false}));
    mac.set({"admin-prompt", "cancel"});
    const auto cancelled = standIn(mac, "/usr/bin/osascript", {"-e", restore});
    EXPECT_EQ(cancelled.exitStatus, 1);
    // The cancelled prompt's stderr contains the texts that ClosedLidPermission::outcome treats as
    // cancellation.
    EXPECT_EQ(cancelled.standardError, "execution error: User canceled. (-128)\n");

    const std::vector<std::string> print{"print", "system/com.tarnquill.oculant.helper"};
    const auto absent = standIn(mac, "/bin/launchctl", print);
    // Printing the helper's service exits 113 with "Could not find service" while the job is
    // absent, and 0 once it is loaded. Another service, or bootout, exits 64.
    EXPECT_EQ(absent.exitStatus, 113);
    EXPECT_NE(absent.standardError.find("Could not find service"), std::string::npos);
    mac.set({"helper-job", "loaded"});
    EXPECT_EQ(standIn(mac, "/bin/launchctl", print).exitStatus, 0);
    EXPECT_EQ(standIn(mac, "/bin/launchctl", {"print", "system/com.example.other"}).exitStatus, 64);
    EXPECT_EQ(standIn(mac, "/bin/launchctl", {"bootout", "system/com.tarnquill.oculant.helper"}).exitStatus, 64);
}

TEST(SimulatedAdministration, UnregisteringTheHelperDoesWhatTheFactSays) {
    SimulatedMac mac;
    using Registration = SimulatedHelperJob::Registration;
    using Job = SimulatedHelperJob::Job;
    struct Case {
        const char* unregister;
        bool throws;
        Registration registration;
        Job job;
    };
    // Each case starts from a loaded, enabled job. "leave" unregisters but keeps the job loaded.
    // "fail" throws and changes neither.
    const Case cases[] = {
        {"normal", false, Registration::notRegistered, Job::absent},
        {"leave", false, Registration::notRegistered, Job::loaded},
        {"fail", true, Registration::enabled, Job::loaded},
    };
    for (const auto& c : cases) {
        mac.set({"helper-job", "loaded"});
        mac.set({"helper-unregister", c.unregister});
        EXPECT_EQ(SimulatedHelperJob::registrationIn(mac.root()), Registration::enabled);
        bool threw = false;
        try {
            SimulatedHelperJob::unregisterIn(mac.root());
        } catch (const std::runtime_error&) {
            threw = true;
        }
        EXPECT_EQ(threw, c.throws) << c.unregister;
        const auto fact = SimulatedHelperJob::fromJSON(mac.fact("helper-job"));
        EXPECT_EQ(fact.registration, c.registration) << c.unregister;
        EXPECT_EQ(fact.job, c.job) << c.unregister;
    }
    // A helper-job fact without fields reads as notFound, and unregistering it throws.
    writeFile(mac.root() / "facts/helper-job.json", "{}");
    EXPECT_EQ(SimulatedHelperJob::registrationIn(mac.root()), Registration::notFound);
    EXPECT_THROW(SimulatedHelperJob::unregisterIn(mac.root()), std::runtime_error);
}

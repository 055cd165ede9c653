#include "OculantSim/SimStandIns.h"

#include "OculantPlatform/Foundation/Files.h"
#include "OculantPlatform/PowerManagement/AdministratorScripts.h"
#include "OculantPlatform/Simulation/SimulatedAdministration.h"
#include "OculantPlatform/Simulation/SimulatedClosedLid.h"
#include "OculantPlatform/Simulation/SimulatedFacts.h"
#include "OculantPlatform/Simulation/SimulatedStandIns.h"
#include "OculantPlatform/Simulation/SystemPaths.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <ctime>
#include <cstring>
#include <iostream>
#include <sys/stat.h>
#include <unistd.h>

namespace oculant::sim {

namespace fs = std::filesystem;

namespace {

// Quotes for sh: each single quote closes the quote, adds an escaped quote and reopens it, so a'b
// becomes 'a'\''b'.
std::string singleQuoted(const std::string& text) {
    std::string quoted = "'";
    for (char c : text) {
        if (c == '\'')
            quoted += "'\\''";
        else
            quoted += c;
    }
    return quoted + "'";
}

// A fact group as the stand-ins see it: a missing or broken file gives nothing.
template <typename Fact> std::optional<Fact> readOptional(const fs::path& root) {
    const auto found = SimulatedFacts::lookup(root, Fact::group);
    if (!found.value)
        return std::nullopt;
    try {
        return Fact::fromJSON(*found.value);
    } catch (const JSONDecodeError&) {
        return std::nullopt;
    }
}

// "-a disablesleep 0|1" as the flag, or nothing for any other argument list.
std::optional<bool> disableSleepFlag(const std::vector<std::string>& arguments, std::size_t from) {
    // Exactly three words starting at `from`: pmset passes 0, sudo passes the index after
    // /usr/bin/pmset. A value other than "0" or "1" also gives nothing.
    if (arguments.size() != from + 3 || arguments[from] != "-a" || arguments[from + 1] != "disablesleep")
        return std::nullopt;
    if (arguments[from + 2] == "1")
        return true;
    if (arguments[from + 2] == "0")
        return false;
    return std::nullopt;
}

// Hangs or fails as the simulated Mac says; returns the status to exit with when it fails.
std::optional<int> misbehave(const SimulatedCommands::Behavior& behavior, std::ostream& err) {
    // Pending error output is flushed first; pause returns after each handled signal, so the loop
    // keeps waiting until a signal ends the process.
    if (behavior.hang) {
        err.flush();
        for (;;)
            ::pause(); // until a signal ends this process
    }
    if (behavior.fail) {
        err << behavior.fail->text;
        // A newline is added only to non-empty text that lacks one; empty text writes nothing but
        // still exits with the status.
        if (!behavior.fail->text.empty() && behavior.fail->text.back() != '\n')
            err << "\n";
        return behavior.fail->status;
    }
    return std::nullopt;
}

int runPmset(const fs::path& root, const std::vector<std::string>& arguments, std::ostream& err) {
    const auto flag = disableSleepFlag(arguments, 0);
    if (!flag) {
        err << "pmset: the simulated Mac's pmset runs only -a disablesleep 0|1.\n";
        return 1;
    }
    const auto behavior = readOptional<SimulatedCommands>(root).value_or(SimulatedCommands{});
    if (const auto status = misbehave(behavior.pmset, err))
        return *status;
    // Only an enabling call (flag 1) with crashCaller set kills its parent and waits; a parent pid
    // of 1 or less is left alone.
    if (behavior.pmset.crashCaller && *flag) {
        // A command left running by a crash of the process that started it: that process ends
        // first, and the change lands later.
        if (const pid_t caller = ::getppid(); caller > 1)
            ::kill(caller, SIGKILL);
        const auto delay = std::chrono::milliseconds(*behavior.pmset.crashCaller);
        // Splits milliseconds into seconds and nanoseconds: 1500 ms gives {1, 500000000}.
        timespec pause{static_cast<time_t>(delay.count() / 1000), static_cast<long>(delay.count() % 1000) * 1000000};
        // nanosleep stores the remaining time back into `pause`, so a signal resumes the rest of
        // the delay rather than restarting it.
        while (::nanosleep(&pause, &pause) != 0 && errno == EINTR) {
        }
    }
    try {
        withFactLock(root, [&] {
            // A missing setting starts with both values unknown. The effective value always
            // follows the flag; a stuck pmset leaves the stored value as it was.
            auto setting = readOptional<SimulatedSleepSetting>(root).value_or(
                SimulatedSleepSetting{std::nullopt, std::nullopt});
            setting.effective = *flag;
            if (!behavior.pmset.stuck)
                setting.stored = *flag;
            SimulatedFacts::write(root, SimulatedSleepSetting::group, setting.toJSON());
        });
    } catch (const FileError& error) {
        err << "pmset: " << error.what() << ".\n";
        return 1;
    }
    return 0;
}

// Whether sudo lets this user run `pmset -a disablesleep <flag>` without a password: through the
// closed-lid rule (for an administrator, unless sudo ignores it) or through another rule.
bool sudoAllows(const fs::path& root, bool flag) {
    const auto policy = readOptional<SimulatedSudoPolicy>(root).value_or(SimulatedSudoPolicy{});
    using OtherRule = SimulatedSudoPolicy::OtherRule;
    // Another rule skips the closed-lid checks: `both` allows either flag, `disableOnly` only flag
    // 1. Otherwise an administrator account file (a missing file denies), a policy that honours
    // the rule and the exact rule on disk are all required.
    if (policy.otherRule == OtherRule::both || (policy.otherRule == OtherRule::disableOnly && flag))
        return true;
    const auto account = readOptional<SimulatedAccount>(root);
    return account && account->administrator && policy.honorsRule && StandIns::sudoRuleInstalled(root);
}

int runSudo(const fs::path& root, const std::vector<std::string>& arguments, std::ostream& err) {
    // -n /usr/bin/pmset -a disablesleep 0|1, or the same with -l after -n: list, don't run.
    const bool list = arguments.size() == 6 && arguments[1] == "-l";
    const std::size_t command = list ? 2 : 1;
    const auto flag = disableSleepFlag(arguments, command + 1);
    if (!flag || arguments[0] != "-n" || arguments[command] != "/usr/bin/pmset") {
        err << "sudo: the simulated Mac's sudo runs only -n /usr/bin/pmset -a disablesleep 0|1.\n";
        return 1;
    }
    const auto behavior = readOptional<SimulatedCommands>(root).value_or(SimulatedCommands{});
    if (const auto status = misbehave(behavior.sudo, err))
        return *status;
    // The policy is checked only after the misbehaviour, so a hanging sudo hangs even when it
    // would deny.
    if (!sudoAllows(root, *flag)) {
        err << "sudo: a password is required\n";
        return 1;
    }
    const std::string value = *flag ? "1" : "0";
    if (list) {
        std::cout << "/usr/bin/pmset -a disablesleep " << value << "\n";
        return 0;
    }
    const fs::path pmset = SystemPaths::resolve("/usr/bin/pmset", root);
    const std::string argv0 = "/usr/bin/pmset";
    const char* argv[] = {argv0.c_str(), "-a", "disablesleep", value.c_str(), nullptr};
    const char* environment[] = {nullptr};
    // Both streams are flushed because execve replaces the process and drops unwritten buffered
    // output.
    err.flush();
    std::cout.flush();
    ::execve(pmset.c_str(), const_cast<char* const*>(argv), const_cast<char* const*>(environment));
    // Reached only when execve fails; errno names the reason.
    err << "sudo: /usr/bin/pmset: " << std::strerror(errno) << "\n";
    return 1;
}

void recordRuleOwner(const fs::path& root, bool installed) {
    auto owners = readOptional<SimulatedFileOwners>(root).value_or(SimulatedFileOwners{});
    // The rule is recorded as owned by uid 0 and gid 0, which sudoRuleInstalled requires.
    if (installed)
        owners.files[std::string(SudoRule::path)] = {0, 0};
    else
        owners.files.erase(std::string(SudoRule::path));
    SimulatedFacts::write(root, SimulatedFileOwners::group, owners.toJSON());
}

void removeRule(const fs::path& root) {
    std::error_code ignored;
    // Removal errors are ignored, so the owner record is cleared even when no file existed.
    fs::remove(SystemPaths::resolve(SudoRule::path, root), ignored);
    recordRuleOwner(root, false);
}

// The install script's work as root would do it: the rule checked by visudo, in place as
// root:wheel 0440, checked again (and deleted when that check fails).
int installRule(const fs::path& root, const SimulatedAdminPrompt& prompt, std::ostream& err) {
    // rejectStaged fails before anything is written. rejectInstalled writes, sets the mode and
    // records the owner, then removes it all under the same lock, so the rule never stays in
    // place.
    if (prompt.visudo == SimulatedAdminPrompt::Visudo::rejectStaged) {
        err << "execution error: /private/var/root/oculant-sudoers.Q1w2E3: syntax error near line 1 <<< (1)\n";
        return 1;
    }
    const fs::path file = SystemPaths::resolve(SudoRule::path, root);
    withFactLock(root, [&] {
        writeFileAtomically(file, SudoRule::content);
        if (::chmod(file.c_str(), 0440) != 0)
            throw FileError(FileError::Kind::system, errno, systemErrorText("Couldn't set the mode of " + file.string(), errno));
        recordRuleOwner(root, true);
        if (prompt.visudo == SimulatedAdminPrompt::Visudo::rejectInstalled)
            removeRule(root);
    });
    if (prompt.visudo == SimulatedAdminPrompt::Visudo::rejectInstalled) {
        err << "execution error: " << SudoRule::path << ": syntax error near line 2 <<< (1)\n";
        return 1;
    }
    return 0;
}

// osascript -e 'do shell script "…" with administrator privileges', for the three scripts
// Oculant runs and nothing else.
int runOsascript(const fs::path& root, const std::vector<std::string>& arguments, std::ostream& err) {
    // Only the two-word -e form is unwrapped; the result must equal one of the three scripts
    // exactly.
    const auto script = arguments.size() == 2 && arguments[0] == "-e" ? AdministratorScripts::unwrap(arguments[1])
                                                                         : std::nullopt;
    const bool install = script && *script == AdministratorScripts::installScript();
    const bool remove = script && *script == AdministratorScripts::removeScript();
    const bool restore = script && *script == AdministratorScripts::restoreScript();
    if (!install && !remove && !restore) {
        err << "osascript: the simulated Mac's osascript runs only Oculant's administrator scripts.\n";
        return 1;
    }
    const auto prompt = readOptional<SimulatedAdminPrompt>(root).value_or(SimulatedAdminPrompt{});
    // The prompt's answer is applied before any script runs. For `fail`, misbehave writes
    // prompt.fail's text and status; without such a failure the exit status is 1.
    switch (prompt.answer) {
    case SimulatedAdminPrompt::Answer::hang:
        err.flush();
        for (;;)
            ::pause(); // the prompt stays open until a signal ends this process
    case SimulatedAdminPrompt::Answer::cancel:
        err << "execution error: User canceled. (-128)\n";
        return 1;
    case SimulatedAdminPrompt::Answer::fail:
        if (const auto status = misbehave(SimulatedCommands::Behavior{prompt.fail, false, false}, err))
            return *status;
        return 1;
    case SimulatedAdminPrompt::Answer::accept: break;
    }
    try {
        if (install)
            return installRule(root, prompt, err);
        if (remove) {
            // Remove takes the fact lock here, while installRule takes it inside itself.
            withFactLock(root, [&] { removeRule(root); });
            return 0;
        }
    } catch (const FileError& error) {
        err << "execution error: " << error.what() << ". (1)\n";
        return 1;
    }
    return runPmset(root, {"-a", "disablesleep", "0"}, err);
}

// launchctl print system/com.tarnquill.oculant.helper, and nothing else.
int runLaunchctl(const fs::path& root, const std::vector<std::string>& arguments, std::ostream& err) {
    // Any other arguments exit with 64, and an absent job with 113.
    if (arguments.size() != 2 || arguments[0] != "print" || arguments[1] != "system/com.tarnquill.oculant.helper") {
        err << "launchctl: the simulated Mac's launchctl runs only print system/com.tarnquill.oculant.helper.\n";
        return 64;
    }
    const auto job = readOptional<SimulatedHelperJob>(root).value_or(SimulatedHelperJob{});
    // A missing job file uses the default job.
    switch (job.job) {
    case SimulatedHelperJob::Job::hang:
        err.flush();
        for (;;)
            ::pause();
    case SimulatedHelperJob::Job::loaded:
        std::cout << "system/com.tarnquill.oculant.helper = {\n\tactive count = 1\n\tstate = running\n}\n";
        return 0;
    case SimulatedHelperJob::Job::absent: break;
    }
    err << "Bad request.\nCould not find service \"com.tarnquill.oculant.helper\" in domain for system\n";
    return 113;
}

} // namespace

namespace StandIns {

const std::vector<std::string>& commands() {
    static const std::vector<std::string> list{"/usr/bin/sudo", "/usr/bin/pmset", "/usr/bin/osascript",
                                               "/bin/launchctl"};
    return list;
}

std::string script(const fs::path& simulator, const fs::path& root, const std::string& command) {
    return "#!/bin/sh\n"
           "# The simulated Mac's stand-in for " +
           command +
           ".\n"
           "exec " +
           singleQuoted(simulator.string()) + " --root " + singleQuoted(root.string()) + " stand-in " +
           command + " \"$@\"\n";
}

void install(const fs::path& root, const fs::path& simulator) {
    for (const auto& command : commands()) {
        const fs::path file = SystemPaths::resolve(command, root);
        // The filename of the resolved path ("sudo", "pmset", ...) is the name that `run`
        // dispatches on.
        writeFileAtomically(file, script(simulator, root, file.filename().string()));
        // A chmod failure throws, leaving the script written but possibly not executable.
        if (::chmod(file.c_str(), 0755) != 0)
            throw FileError(FileError::Kind::system, errno,
                            systemErrorText("Couldn't set the mode of " + file.string(), errno));
    }
}

int run(const fs::path& root, const std::string& command, const std::vector<std::string>& arguments,
        std::ostream& err) {
    if (command == "sudo")
        return runSudo(root, arguments, err);
    if (command == "pmset")
        return runPmset(root, arguments, err);
    if (command == "osascript")
        return runOsascript(root, arguments, err);
    if (command == "launchctl")
        return runLaunchctl(root, arguments, err);
    // An unknown name exits with 2, the usage status.
    err << "oculant-sim: There is no stand-in for \"" << command << "\".\n";
    return 2;
}

bool sudoRuleInstalled(const fs::path& root) {
    const fs::path file = SystemPaths::resolve(SudoRule::path, root);
    // lstat fails the regular-file test for a symlink instead of following it. The mode check
    // covers all of the permission and setuid bits, and the size is checked before any read.
    struct stat info {};
    if (::lstat(file.c_str(), &info) != 0 || !S_ISREG(info.st_mode) || (info.st_mode & 07777) != 0440 ||
        static_cast<std::size_t>(info.st_size) != SudoRule::content.size())
        return false;
    const auto owners = readOptional<SimulatedFileOwners>(root);
    if (!owners)
        return false;
    const auto owner = owners->files.find(std::string(SudoRule::path));
    if (owner == owners->files.end() || owner->second != SimulatedFileOwners::Owner{0, 0})
        return false;
    // Reads at most the rule's size; together with the size check, only identical bytes pass.
    const auto bytes = readBoundedFileQuietly(file, SudoRule::content.size());
    return bytes && *bytes == SudoRule::content;
}

} // namespace StandIns

} // namespace oculant::sim

#include "OculantSim/SimStandIns.h"

#include "OculantPlatform/Foundation/Files.h"
#include "OculantPlatform/Simulation/SimulatedClosedLid.h"
#include "OculantPlatform/Simulation/SimulatedFacts.h"
#include "OculantPlatform/Simulation/SimulatedStandIns.h"
#include "OculantPlatform/Simulation/SystemPaths.h"

#include <cerrno>
#include <cstring>
#include <iostream>
#include <sys/stat.h>
#include <unistd.h>

namespace oculant::sim {

namespace fs = std::filesystem;

namespace {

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
    if (behavior.hang) {
        err.flush();
        for (;;)
            ::pause(); // until a signal ends this process
    }
    if (behavior.fail) {
        err << behavior.fail->text;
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
    try {
        withFactLock(root, [&] {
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

int runSudo(const fs::path& root, const std::vector<std::string>& arguments, std::ostream& err) {
    const auto flag = disableSleepFlag(arguments, 2);
    if (!flag || arguments[0] != "-n" || arguments[1] != "/usr/bin/pmset") {
        err << "sudo: the simulated Mac's sudo runs only -n /usr/bin/pmset -a disablesleep 0|1.\n";
        return 1;
    }
    const auto behavior = readOptional<SimulatedCommands>(root).value_or(SimulatedCommands{});
    if (const auto status = misbehave(behavior.sudo, err))
        return *status;
    const auto account = readOptional<SimulatedAccount>(root);
    if (!account || !account->administrator || !StandIns::sudoRuleInstalled(root)) {
        err << "sudo: a password is required\n";
        return 1;
    }
    const fs::path pmset = SystemPaths::resolve("/usr/bin/pmset", root);
    const std::string argv0 = "/usr/bin/pmset";
    const std::string value = *flag ? "1" : "0";
    const char* argv[] = {argv0.c_str(), "-a", "disablesleep", value.c_str(), nullptr};
    const char* environment[] = {nullptr};
    err.flush();
    std::cout.flush();
    ::execve(pmset.c_str(), const_cast<char* const*>(argv), const_cast<char* const*>(environment));
    err << "sudo: /usr/bin/pmset: " << std::strerror(errno) << "\n";
    return 1;
}

} // namespace

namespace StandIns {

const std::vector<std::string>& commands() {
    static const std::vector<std::string> list{"/usr/bin/sudo", "/usr/bin/pmset"};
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
        writeFileAtomically(file, script(simulator, root, file.filename().string()));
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
    err << "oculant-sim: There is no stand-in for \"" << command << "\".\n";
    return 2;
}

bool sudoRuleInstalled(const fs::path& root) {
    const fs::path file = SystemPaths::resolve(SudoRule::path, root);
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
    const auto bytes = readBoundedFileQuietly(file, SudoRule::content.size());
    return bytes && *bytes == SudoRule::content;
}

} // namespace StandIns

} // namespace oculant::sim

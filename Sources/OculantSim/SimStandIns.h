#pragma once

#include <filesystem>
#include <iosfwd>
#include <string>
#include <vector>

namespace oculant::sim {

// The stand-in system commands of the simulated Mac: small scripts at <root>/usr/bin/sudo,
// <root>/usr/bin/pmset, <root>/usr/bin/osascript and <root>/bin/launchctl that run this program with the root baked in (sudo runs with an empty
// environment, so nothing else could tell them where the simulated Mac is).
namespace StandIns {

// The commands `init` installs, by macOS path.
const std::vector<std::string>& commands();

// Writes the stand-in scripts into `root`, each running `simulator` (this program's path).
void install(const std::filesystem::path& root, const std::filesystem::path& simulator);

// The script text for one stand-in `command` ("sudo", "pmset", ...); paths are single-quoted.
std::string script(const std::filesystem::path& simulator, const std::filesystem::path& root,
                   const std::string& command);

// Runs the stand-in `command` with its arguments as the real command would run; returns its
// exit status. The stand-in sudo replaces this process with the stand-in pmset when it allows
// the command.
int run(const std::filesystem::path& root, const std::string& command,
        const std::vector<std::string>& arguments, std::ostream& err);

// Whether the sudo rule at <root>/private/etc/sudoers.d/oculant is exactly the rule: a regular
// file (not a link) of mode 0440 with the rule's bytes, recorded as owned by root:wheel.
bool sudoRuleInstalled(const std::filesystem::path& root);

} // namespace StandIns

} // namespace oculant::sim

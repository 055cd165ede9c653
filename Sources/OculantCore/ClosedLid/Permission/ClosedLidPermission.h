// The closed-lid sudo-rule permission: inspects, installs and removes the rule.
#pragma once

#include "OculantCore/ClosedLid/Permission/ClosedLidFileInfo.h"
#include "OculantCore/ClosedLid/Permission/ClosedLidPermissionOutcome.h"
#include "OculantCore/ClosedLid/Permission/ClosedLidPermissionState.h"
#include "OculantCore/ClosedLid/Permission/PrivilegedScriptOutcome.h"
#include "OculantCore/ClosedLid/Permission/PrivilegedScriptRunning.h"
#include "OculantPlatform/Simulation/SimulatedMac.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

namespace oculant {

// The sudo rule that lets members of the admin group run exactly
// `/usr/bin/pmset -a disablesleep 0|1` as root without a password: what it and the current user
// allow now (`state()`), and installing, removing and turning sleep back on through one
// administrator script each. Keeps nothing between calls; every call looks at the system again.
// The calls block (a probe runs sudo, a script waits for the password prompt): call them off the
// main thread.
class ClosedLidPermission {
public:
    // Where the check touches the system.
    struct Seams {
        // The rule path's file (by its macOS path), or nothing when there is none.
        std::function<std::optional<ClosedLidFileInfo>(std::string_view path)> stat;
        std::function<std::optional<std::string>(std::string_view path)> readFile;
        // Whether sudo allows both commands without a password.
        std::function<bool()> probe;
        std::function<bool()> isAdmin;

        // liveStat, a bounded read that follows no link, liveProbe, currentUserIsAdmin, each in
        // the simulated Mac `root` when there is one.
        static Seams live(const SimulatedRoot& root);
    };

    static constexpr std::string_view rulePath = "/private/etc/sudoers.d/oculant";
    static const std::string& ruleContent();
    static const std::vector<std::vector<std::string>>& probeArgumentSets();
    static const std::string& installScript();
    static const std::string& removeScript();

    static constexpr double probeTimeout = 3.0;

    ClosedLidPermission(Seams seams, std::shared_ptr<PrivilegedScriptRunning> runner);

    ClosedLidPermissionState state() const;
    ClosedLidPermissionOutcome install(std::stop_token stop = {}) const;
    ClosedLidPermissionOutcome remove(std::stop_token stop = {}) const;
    // Runs "/usr/bin/pmset -a disablesleep 0" behind the prompt; the runner's outcome unchanged.
    PrivilegedScriptOutcome restoreNormalSleep(std::stop_token stop = {}) const;

    // What the end of an osascript run means.
    static PrivilegedScriptOutcome outcome(std::int32_t status, std::string_view standardError, bool timedOut);

    // lstat of the macOS path (inside the simulated Mac when there is one), never following a
    // link. In the simulated Mac, the owner and group it recorded for the file win over the ones
    // on disk, since a user can't give a file to root.
    static std::optional<ClosedLidFileInfo> liveStat(const SimulatedRoot& root, std::string_view path);
    static bool liveProbe(const SimulatedRoot& root);
    // The simulated Mac's account when there is one; otherwise membership of the "admin" group.
    static bool currentUserIsAdmin(const SimulatedRoot& root);

  private:
    ClosedLidPermissionOutcome runRuleScript(const std::string& script, std::stop_token stop) const;

    Seams m_seams;
    std::shared_ptr<PrivilegedScriptRunning> m_runner;
};

} // namespace oculant

// The closed-lid sudo-rule permission: inspects, installs and removes the rule.
#include "OculantCore/ClosedLid/Permission/ClosedLidPermission.h"

#include "OculantCore/ClosedLid/Service/HelperReplyCode.h"
#include "OculantCore/ClosedLid/Power/SudoPowerRunner.h"
#include "OculantCore/Processes/BoundedProcess.h"
#include "OculantPlatform/Foundation/Files.h"
#include "OculantPlatform/PowerManagement/AdministratorScripts.h"
#include "OculantPlatform/Simulation/SimulatedClosedLid.h"
#include "OculantPlatform/Simulation/SimulatedFacts.h"
#include "OculantPlatform/Simulation/SimulatedStandIns.h"
#include "OculantPlatform/Simulation/SystemPaths.h"

#include <algorithm>
#include <cerrno>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace oculant {

namespace {

// Returned by install() before any script runs, together with the notAdmin state.
constexpr std::string_view notAdminText = "Your account isn't an administrator, so the rule can't cover it.";
// Read-only for owner and group, nothing for others; state() demands exactly these bits, with no
// set-id or sticky bits.
constexpr std::uint16_t ruleMode = 0440;
// Larger than the rule by far; a bigger file needs repair anyway.
constexpr std::size_t permissionReadLimit = 64 * 1024;

bool isWhiteSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

// Used by outcome() to strip osascript's surrounding blanks: "  boom\n" becomes "boom", and
// all-blank text becomes empty.
std::string_view trimmed(std::string_view text) {
    while (!text.empty() && isWhiteSpace(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && isWhiteSpace(text.back()))
        text.remove_suffix(1);
    return text;
}

// Lists the user's groups, primary group included, trying 64 slots first; when that fails the
// buffer is resized to the count the call left (at least one) and tried once more, and a second
// failure counts as not a member.
bool isMember(gid_t group, const passwd& user) {
    int count = 64;
    std::vector<gid_t> groups(static_cast<std::size_t>(count));
    if (::getgrouplist(user.pw_name, user.pw_gid, groups.data(), &count) < 0) {
        groups.resize(static_cast<std::size_t>(std::max(count, 1)));
        if (::getgrouplist(user.pw_name, user.pw_gid, groups.data(), &count) < 0)
            return false;
    }
    groups.resize(static_cast<std::size_t>(count));
    return std::find(groups.begin(), groups.end(), group) != groups.end();
}

} // namespace

// Each lambda captures its own copy of root, so the seams stay usable after the caller's argument
// is gone.
ClosedLidPermission::Seams ClosedLidPermission::Seams::live(const SimulatedRoot& root) {
    return Seams{
        [root](std::string_view path) { return liveStat(root, path); },
        [root](std::string_view path) {
            // state() checks the size first, so this reads only a file that already has the rule's
            // length.
            return readBoundedFileQuietly(SystemPaths::resolve(path, root), permissionReadLimit);
        },
        [root] { return liveProbe(root); },
        [root] { return currentUserIsAdmin(root); },
    };
}

const std::string& ClosedLidPermission::ruleContent() {
    // Built once from the administrator scripts' rule text and shared by every check.
    static const std::string content(AdministratorScripts::ruleContent);
    return content;
}

const std::vector<std::vector<std::string>>& ClosedLidPermission::probeArgumentSets() {
    // sudo -n -l with a command asks whether it is allowed without prompting or running it; both
    // the on and the off form must pass.
    static const std::vector<std::vector<std::string>> sets{
        {"-n", "-l", "/usr/bin/pmset", "-a", "disablesleep", "1"},
        {"-n", "-l", "/usr/bin/pmset", "-a", "disablesleep", "0"},
    };
    return sets;
}

const std::string& ClosedLidPermission::installScript() {
    return AdministratorScripts::installScript();
}

const std::string& ClosedLidPermission::removeScript() {
    return AdministratorScripts::removeScript();
}

ClosedLidPermission::ClosedLidPermission(Seams seams, std::shared_ptr<PrivilegedScriptRunning> runner)
    : m_seams(std::move(seams)), m_runner(std::move(runner)) {}

ClosedLidPermissionState ClosedLidPermission::state() const {
    using State = ClosedLidPermissionState;
    // 1. Without administrator rights the permission is out of reach.
    if (!m_seams.isAdmin())
        return State::notAdmin;
    // 2. No rule file: another rule may allow the command all the same.
    const auto info = m_seams.stat(rulePath);
    // Example: no file and a succeeding probe gives allowedByOtherRule; the probe runs only here
    // and at the end, never for a file needing repair.
    if (!info)
        return m_seams.probe() ? State::allowedByOtherRule : State::notInstalled;
    // 3. A rule file not root's, or of the wrong mode or size, needs repair.
    if (!info->isRegularFile || info->owner != 0 || info->group != 0 || info->mode != ruleMode ||
        info->size != static_cast<std::int64_t>(ruleContent().size()))
        return State::needsRepair;
    // 4. So does one whose content differs.
    const auto bytes = m_seams.readFile(rulePath);
    // A failed read is treated like wrong content.
    if (!bytes || *bytes != ruleContent())
        return State::needsRepair;
    // 5. The rule is in place; the probe says whether the command runs.
    return m_seams.probe() ? State::ready : State::blocked;
}

ClosedLidPermissionOutcome ClosedLidPermission::install(std::stop_token stop) const {
    // Checked before the runner is called, so a non-admin never sees the password prompt.
    if (!m_seams.isAdmin())
        return ClosedLidPermissionOutcome::failed(std::string(notAdminText), ClosedLidPermissionState::notAdmin);
    return runRuleScript(installScript(), std::move(stop));
}

// No admin check here: removal runs the script for any user.
ClosedLidPermissionOutcome ClosedLidPermission::remove(std::stop_token stop) const {
    return runRuleScript(removeScript(), std::move(stop));
}

ClosedLidPermissionOutcome ClosedLidPermission::runRuleScript(const std::string& script, std::stop_token stop) const {
    const PrivilegedScriptOutcome result = m_runner->run(AdministratorScripts::wrap(script), std::move(stop));
    switch (result.kind) {
    case PrivilegedScriptOutcome::Kind::cancelled: return ClosedLidPermissionOutcome::cancelled();
    // A failure still reports the state read afterwards, since the script may have changed the
    // file before failing.
    case PrivilegedScriptOutcome::Kind::failed: return ClosedLidPermissionOutcome::failed(result.message, state());
    case PrivilegedScriptOutcome::Kind::succeeded: break;
    }
    // Read again in full: a script that ran but left a wrong file shows as needsRepair.
    return ClosedLidPermissionOutcome::completed(state());
}

PrivilegedScriptOutcome ClosedLidPermission::restoreNormalSleep(std::stop_token stop) const {
    return m_runner->run(AdministratorScripts::wrap(AdministratorScripts::restoreScript()), std::move(stop));
}

PrivilegedScriptOutcome ClosedLidPermission::outcome(std::int32_t status, std::string_view standardError,
                                                     bool timedOut) {
    // Order matters: a timeout wins over any status, and status 0 wins over whatever standard
    // error holds.
    if (timedOut)
        return PrivilegedScriptOutcome::failed("The administrator prompt timed out.");
    if (status == 0)
        return PrivilegedScriptOutcome::succeeded();
    // -128 is AppleScript's user-cancelled error number; either marker makes this a cancellation
    // rather than a failure.
    if (standardError.find("-128") != std::string_view::npos ||
        standardError.find("User canceled") != std::string_view::npos)
        return PrivilegedScriptOutcome::cancelled();
    if (const auto text = trimmed(standardError); !text.empty())
        return PrivilegedScriptOutcome::failed(std::string(text));
    // A nonzero status with blank standard error falls back to the generic message.
    return PrivilegedScriptOutcome::failed(std::string(helperMessages::administratorCommandFailed));
}

std::optional<ClosedLidFileInfo> ClosedLidPermission::liveStat(const SimulatedRoot& root,
                                                               std::string_view path) {
    const auto file = SystemPaths::resolve(path, root);
    struct stat info {};
    if (::lstat(file.c_str(), &info) != 0) {
        // A missing file and a non-directory along the path both mean no rule file.
        if (errno == ENOENT || errno == ENOTDIR)
            return std::nullopt;
        // Fails every test of a correct rule.
        return ClosedLidFileInfo{false, 0xFFFFFFFFu, 0xFFFFFFFFu, 0, 0};
    }
    // lstat reports a link as a link, so S_ISREG is false for one and state() calls it
    // needsRepair; the mask keeps permission and set-id bits and drops the type.
    ClosedLidFileInfo result{S_ISREG(info.st_mode), static_cast<std::uint32_t>(info.st_uid),
                             static_cast<std::uint32_t>(info.st_gid), static_cast<std::uint16_t>(info.st_mode & 07777),
                             static_cast<std::int64_t>(info.st_size)};
    // Only a path listed in the simulated owners record is overridden; otherwise the disk's ids
    // stand.
    const auto owners = readSimulatedFact<SimulatedFileOwners>(root, SimulatedFileOwners::group,
                                                               SimulatedFileOwners::fromJSON);
    if (owners) {
        if (const auto recorded = owners->files.find(std::string(path)); recorded != owners->files.end()) {
            result.owner = recorded->second.owner;
            result.group = recorded->second.group;
        }
    }
    return result;
}

bool ClosedLidPermission::liveProbe(const SimulatedRoot& root) {
    // Without a pmset the host's sudo is never asked: it could only refuse, and asking would
    // log a password incident.
    if (!SudoPowerRunner::pmsetPresent(root))
        return false;
    const auto sudo = SystemPaths::resolve(SudoPowerRunner(root).sudo.string(), root);
    for (const auto& arguments : probeArgumentSets()) {
        try {
            // Each run gets probeTimeout seconds, with its standard error discarded and a default
            // Environment.
            const auto result = BoundedProcess::run(sudo, arguments, probeTimeout, BoundedProcess::StandardError::discard,
                                                    BoundedProcess::Environment{});
            // Either set timing out or exiting nonzero makes the probe false; the second set runs
            // only after the first passes.
            if (result.timedOut || result.status != 0)
                return false;
        } catch (const std::exception&) {
            return false;
        }
    }
    return true;
}

bool ClosedLidPermission::currentUserIsAdmin(const SimulatedRoot& root) {
    // In the simulated Mac, a missing or unreadable account fact counts as not an administrator.
    if (root)
        return readSimulatedFact<SimulatedAccount>(root, SimulatedAccount::group, SimulatedAccount::fromJSON)
            .value_or(SimulatedAccount{false})
            .administrator;
    // The admin group.
    std::vector<char> buffer(16384);
    group adminEntry {};
    group* admin = nullptr;
    // A lookup error and a missing "admin" group both answer false.
    if (::getgrnam_r("admin", &adminEntry, buffer.data(), buffer.size(), &admin) != 0 || admin == nullptr)
        return false;
    // The gid is copied out because the buffer is reused for the user lookup below, which
    // overwrites the group entry's strings.
    const gid_t adminID = admin->gr_gid;
    // The effective user.
    passwd userEntry {};
    passwd* user = nullptr;
    // Looks up the effective user id, so the process is checked as whichever user it currently
    // acts as.
    if (::getpwuid_r(::geteuid(), &userEntry, buffer.data(), buffer.size(), &user) != 0 || user == nullptr)
        return false;
    // Whether the user belongs to the admin group.
    return isMember(adminID, *user);
}

} // namespace oculant

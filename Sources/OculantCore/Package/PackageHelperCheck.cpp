/*
 * Runs the package preflight checks by starting launchctl and pgrep through BoundedProcess and
 * turning each run's status, output and time-out into a verdict. verifyAbsent checks the
 * application first and then the helper, throwing on the first failure; helperJobState is the
 * non-throwing form of the launchctl probe.
 */
#include "OculantCore/Package/PackageHelperCheck.h"

#include "OculantCore/Processes/BoundedProcess.h"
#include "OculantPlatform/Foundation/UTF8.h"
#include "OculantPlatform/Simulation/SimulatedMac.h"
#include "OculantPlatform/Simulation/SystemPaths.h"

#include <exception>
#include <string>
#include <vector>

namespace oculant {

namespace {

// launchctl's answer for the older helper's job; throws ProcessError when it cannot start.
// Without a simulated Mac there is no launchd, and so no older helper.
PackageHelperCheck::JobState askLaunchctl(const SimulatedRoot& root) {
    using Check = PackageHelperCheck;
    // A null root returns absent without starting any process.
    if (!root)
        return Check::JobState::absent;
    // Standard error is captured because absence is recognised from its text; invalid UTF-8 is
    // replaced so jobState can search any output.
    const auto result = BoundedProcess::run(SystemPaths::resolve(Check::launchctl, root),
                                            {"print", std::string(Check::jobTarget)}, Check::timeout,
                                            BoundedProcess::StandardError::capture);
    return Check::jobState(result.status, UTF8::replacingInvalid(result.standardError), result.timedOut);
}

// pgrep found no process: it ended in time with status 1.
bool pgrepFoundNone(const std::vector<std::string>& arguments) {
    // Only status 1 counts as none found; a match (status 0), any other status or a time-out
    // returns false, so callers treat doubt as a running process.
    const auto result = BoundedProcess::run(std::string(PackageHelperCheck::pgrep), arguments, PackageHelperCheck::timeout);
    return !result.timedOut && result.status == 1;
}

} // namespace

PackageHelperCheck::JobState PackageHelperCheck::helperJobState(const SimulatedRoot& root) {
    try {
        // Any std::exception, ProcessError included, becomes unknown, so unlike verifyHelperAbsent
        // this never throws.
        return askLaunchctl(root);
    } catch (const std::exception&) {
        return JobState::unknown;
    }
}

void PackageHelperCheck::verifyAbsent(const std::filesystem::path& appExecutable, const SimulatedRoot& root) {
    verifyAppAbsent(appExecutable);
    verifyHelperAbsent(root);
}

void PackageHelperCheck::verifyAppAbsent(const std::filesystem::path& executable) {
    if (!pgrepFoundNone({"-i", "-f", commandLinePattern(executable.string())}))
        throw PackageCheckError(appRunningMessage);
}

void PackageHelperCheck::verifyHelperAbsent(const SimulatedRoot& root) {
    // Both probes run before either result is checked; a ProcessError from either one propagates
    // to the caller.
    const JobState job = askLaunchctl(root);
    const bool noProcess = pgrepFoundNone({"-x", std::string(helperProcessName)});
    if (job != JobState::absent || !noProcess)
        throw PackageCheckError(helperPresentMessage);
}

// Example: "/A/b.app/B" gives "^/A/b\.app/B($|[[:space:]])", which matches "/A/b.app/B -x" but not
// "/A/b.app/BX". Only regex metacharacters get a backslash; '/' is left as it is.
std::string PackageHelperCheck::commandLinePattern(std::string_view path) {
    constexpr std::string_view special = ".[]{}()^$*+?|\\";
    std::string pattern = "^";
    for (const char character : path) {
        if (special.find(character) != std::string_view::npos)
            pattern += '\\';
        pattern += character;
    }
    return pattern + "($|[[:space:]])";
}

PackageHelperCheck::JobState PackageHelperCheck::jobState(int status, std::string_view standardError, bool timedOut) {
    // The time-out is checked first, so a run that timed out is unknown whatever its status.
    // Status 113 without the text, or the text with another status, is also unknown.
    if (timedOut)
        return JobState::unknown;
    if (status == 0)
        return JobState::loaded;
    if (status == absenceStatus && standardError.find(absenceText) != std::string_view::npos)
        return JobState::absent;
    return JobState::unknown;
}

} // namespace oculant

// Runs an administrator script behind the system's password prompt.
#include "OculantCore/ClosedLid/Permission/OsascriptAdminRunner.h"

#include "OculantCore/ClosedLid/Permission/ClosedLidPermission.h"
#include "OculantCore/ClosedLid/Power/ClosedLidPowerError.h"
#include "OculantCore/ClosedLid/Service/HelperReplyCode.h"
#include "OculantCore/Processes/ProcessError.h"
#include "OculantPlatform/Foundation/UTF8.h"
#include "OculantPlatform/Simulation/SystemPaths.h"

namespace oculant {

OsascriptAdminRunner::OsascriptAdminRunner(SimulatedRoot root, std::filesystem::path executable,
                                           double timeout)
    : m_root(std::move(root)), m_executable(std::move(executable)), m_timeout(timeout) {}

// The script travels as osascript's `-e` argument, with the timeout fixed at construction.
PrivilegedScriptOutcome OsascriptAdminRunner::run(const std::string& script, std::stop_token stop) {
    return execute(m_executable, {"-e", script}, m_timeout, std::move(stop));
}

PrivilegedScriptOutcome OsascriptAdminRunner::execute(const std::filesystem::path& executable,
                                                      const std::vector<std::string>& arguments, double timeout,
                                                      std::stop_token stop) const {
    BoundedProcess::Options options;
    // Standard error is kept, up to standardErrorLimit, because it is handed to
    // ClosedLidPermission::outcome along with the exit status.
    options.standardError = BoundedProcess::StandardError::capture;
    options.captureLimit = standardErrorLimit;
    options.environment = BoundedProcess::Environment{{"PATH", "/usr/bin:/bin:/usr/sbin:/sbin"}, {"LANG", "en_US.UTF-8"}};
    // The token moves into the options so that a stop request reaches the running osascript.
    options.stop = std::move(stop);
    ProcessOutcome result;
    try {
        // The path is resolved against the simulated root first, so with a simulated Mac its copy
        // of the executable runs instead of the host's.
        result = BoundedProcess::run(SystemPaths::resolve(executable.string(), m_root), arguments, timeout,
                                     options);
    } catch (const ProcessError&) {
        // A failure to start becomes a failed outcome with a fixed sentence instead of an
        // exception, which keeps the interface's never-throws rule.
        return PrivilegedScriptOutcome::failed("The administrator command couldn't start.");
    } catch (const ClosedLidPowerError&) {
        // It outlived SIGKILL: nothing is known of what it did.
        return PrivilegedScriptOutcome::failed(std::string(helperMessages::administratorCommandFailed));
    }
    // Invalid UTF-8 in standard error is replaced before it is judged; whether the run succeeded,
    // was cancelled or failed is left to ClosedLidPermission::outcome, from the status, that text
    // and the time-out flag.
    return ClosedLidPermission::outcome(result.status, UTF8::replacingInvalid(result.standardError), result.timedOut);
}

} // namespace oculant

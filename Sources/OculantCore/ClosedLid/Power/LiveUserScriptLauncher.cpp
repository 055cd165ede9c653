// Runs the user's power script with a short deadline.
#include "OculantCore/ClosedLid/Power/LiveUserScriptLauncher.h"

#include "OculantCore/ClosedLid/Power/ClosedLidPowerError.h"
#include "OculantCore/ClosedLid/Service/HelperIdentity.h"
#include "OculantCore/Processes/BoundedProcess.h"
#include "OculantCore/Processes/ProcessError.h"
#include "OculantPlatform/Foundation/UTF8.h"


namespace oculant {

LiveUserScriptLauncher::LiveUserScriptLauncher(std::optional<std::filesystem::path> folder)
    : m_folder(std::move(folder)) {}

std::optional<std::filesystem::path> LiveUserScriptLauncher::scriptsFolder(const SimulatedRoot& root,
                                                                          const UserEnvironment& environment) {
    // All three places end in the same leaf, "application-scripts" followed by the application ID.
    const std::filesystem::path leaf = std::filesystem::path("application-scripts") / std::string(HelperIdentity::appID);
    if (root)
        return *root / leaf;
    // The data home is used only when it is absolute; a relative value is ignored and HOME is
    // tried next, e.g. dataHome "/d" gives "/d/oculant/application-scripts/<app ID>".
    if (const auto& data = environment.dataHome; data && data->starts_with('/'))
        return std::filesystem::path(*data) / "oculant" / leaf;
    const auto& home = environment.home;
    // Without an absolute HOME there is no folder, and a launcher built from that reports every
    // run as missing.
    if (!home || !home->starts_with('/'))
        return std::nullopt;
    return std::filesystem::path(*home) / ".local/share/oculant" / leaf;
}

UserScriptRun LiveUserScriptLauncher::run(const std::vector<std::string>& arguments) {
    if (!m_folder)
        return UserScriptRun::missing();
    const auto& folder = m_folder;
    BoundedProcess::Options options;
    options.standardError = BoundedProcess::StandardError::capture;
    std::string output;
    // Standard output is collected into `output` as the script's answer, capped at captureLimit
    // like standard error.
    options.standardOutput = &output;
    options.captureLimit = captureLimit;
    ProcessOutcome result;
    try {
        result = BoundedProcess::run(*folder / std::string(scriptName), arguments, deadline, options);
    } catch (const ProcessError&) {
        return UserScriptRun::missing(); // no such file, or not runnable
    } catch (const ClosedLidPowerError&) {
        return UserScriptRun::timedOut(); // it outlived SIGKILL
    }
    // A script stopped at the deadline is timedOut even if it printed something first; its output
    // is dropped.
    if (result.timedOut)
        return UserScriptRun::timedOut();
    std::optional<std::int32_t> failure;
    // Exit 0 gives no failure status; any other status is kept as the failure, e.g. exit 2 gives
    // failure 2 alongside whatever was printed.
    if (result.status != 0)
        failure = result.status;
    return UserScriptRun::finished(UTF8::replacingInvalid(output), failure);
}

} // namespace oculant

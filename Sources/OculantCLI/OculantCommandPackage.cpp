#include "OculantCLI/ExitStatus.h"
#include "OculantCLI/OculantCommand.h"
#include "OculantControl/Package/PackageHandoffStore.h"
#include "OculantControl/Protocol/InputError.h"
#include "OculantCore/ClosedLid/Power/NativeClosedLidPower.h"
#include "OculantCore/Package/PackageHelperCheck.h"
#include "OculantCore/Processes/OculantApplication.h"
#include "OculantPlatform/Foundation/Date.h"
#include "OculantPlatform/Processes/ProcessHandle.h"
#include "OculantPlatform/Processes/RunningApplication.h"

#include <csignal>

namespace oculant {

namespace {

constexpr const char* unidentifiedApp = "Oculant didn't identify the prepared app. Update both app and CLI.";
constexpr const char* appChanged = "The prepared app process changed. Package preparation must be repeated.";
constexpr const char* quitRefused = "Oculant prepared its state but couldn't quit. Quit it before continuing.";
constexpr const char* stillQuitting = "Oculant hasn't finished quitting. The package operation must wait.";
constexpr const char* outsideBundle = "Use the command line tool inside the installed Oculant app.";
constexpr const char* stillRunning = "Oculant is still running. Use prepare-update or prepare-uninstall first.";
constexpr const char* sleepNotConfirmed =
    "macOS hasn't confirmed sleep-disable is off. Run oculant lid-permission status, then restore normal sleep "
    "from Oculant's Settings.";
constexpr const char* verified = "Package preparation verified.";

} // namespace

void OculantCommand::finishPackagePreparation(std::optional<std::int32_t> pid) const {
    if (!pid)
        throw InputError(unidentifiedApp);
    // The process is held through a pidfd from the look-up on: its pid cannot pass to another
    // process before the bundle has been checked, and the quit request and the wait reach only it.
    const auto process = ProcessHandle::open(*pid);
    if (!process)
        return; // already gone
    const auto application = RunningApplication::withProcessIdentifier(*pid);
    // Read while the held process still ran, the look-up was of that process.
    if (!application || process->exited())
        return;
    if (!OculantApplication::matches(*application))
        throw InputError(appChanged);
    if (!process->signal(SIGTERM)) {
        if (process->exited())
            return;
        throw InputError(quitRefused);
    }
    if (!process->waitForExit(m_timing.quitWait))
        throw InputError(stillQuitting);
}

int OculantCommand::packageCheck() const {
    const auto fail = [this](std::string_view message) {
        writeError(message);
        return code(ExitStatus::failure);
    };
    // 1. The tool runs from <bundle>.app/Contents/MacOS.
    const auto app = enclosingApplication(ownExecutable());
    if (!app)
        return fail(outsideBundle);
    // 2. No copy of the application runs, from here or anywhere else.
    if (!OculantApplication::running().empty())
        return fail(stillRunning);
    try {
        // 3. Nothing runs this bundle's application, and the older helper is gone.
        PackageHelperCheck::verifyAbsent(OculantApplication::executable(*app), m_environment.simulatedRoot);
        // 4. A fresh hand-off record of this copy.
        PackageHandoffStore(m_endpoint.stateDirectory).requirePrepared(*app, Date::systemNow());
    } catch (const std::exception& error) {
        return fail(error.what());
    }
    // 5. Sleep is confirmed on, live and stored.
    if (!NativeClosedLidPower::readback(SystemClosedLidPowerReader(m_environment.simulatedRoot))
             .confirmedDisabled())
        return fail(sleepNotConfirmed);
    std::string line = verified;
    line += '\n';
    print(line);
    return code(ExitStatus::success);
}

} // namespace oculant

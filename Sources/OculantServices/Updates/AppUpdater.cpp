/*
 * Connects an update driver to the app's own activity. A requested start, or an install the driver
 * postpones, waits until `activity()` is idle, and once an install begins, `m_blocksNewWork` stops
 * new work. The constructor makes the coordinator the driver's delegate and change handler, and
 * the destructor detaches both. `refreshActivity` carries out waiting starts and installs, while
 * `refreshDriver` copies the driver's state and calls `onChange` only when `canCheckForUpdates`
 * flips. The remaining methods set the install, error and update flags that `statusText` turns
 * into a sentence.
 */
#include "OculantServices/Updates/AppUpdater.h"

#include "OculantServices/Updates/UpdateLaunchPolicy.h"
#include "OculantPlatform/Foundation/JSONValue.h"
#include "OculantPlatform/Processes/ApplicationBundle.h"
#include "OculantUpdates/UpdateDriverFactory.h"

#include <utility>

namespace oculant {

// Without a main bundle, the policy receives an empty path and an empty JSON object. If the policy
// refuses, the coordinator has no driver: every action does nothing, and the status shows
// `unavailableText`.
std::unique_ptr<AppUpdater> AppUpdater::forLaunch(const std::vector<std::string>& arguments) {
    const auto bundle = ApplicationBundle::main();
    const std::filesystem::path bundlePath = bundle ? bundle->contents().parent_path() : std::filesystem::path();
    const JSON info = bundle ? bundle->info() : JSON::object();
    return std::make_unique<AppUpdater>(UpdateLaunchPolicy::allows(arguments, bundlePath, info)
                                            ? UpdateDriverFactory::makeDriver()
                                            : nullptr);
}

AppUpdater::AppUpdater(std::unique_ptr<UpdateDriving> driver) : m_driver(std::move(driver)) {
    if (m_driver) {
        m_driver->delegate = this;
        // The driver lives inside the coordinator, so the coordinator exists whenever it calls.
        m_driver->onChange = [this] { refreshDriver(std::nullopt); };
    }
    refreshActivity();
    refreshDriver(std::nullopt);
}

AppUpdater::~AppUpdater() {
    if (m_driver) {
        m_driver->delegate = nullptr;
        m_driver->onChange = nullptr;
    }
}

void AppUpdater::start() {
    if (!m_driver)
        return;
    // Asks for a start only when the driver has not started; `refreshActivity` carries it out once
    // activity is idle and nothing blocks.
    m_requestedStart = !m_started;
    // The model refreshes the activity after each of its changes from now on.
    if (!m_observing) {
        m_observing = true;
        refreshActivity();
    }
    refreshActivity();
}

void AppUpdater::refreshActivity() {
    // 1. The activity now.
    assign(m_currentActivity, activity());
    // 2. A start asked for waits until nothing is in progress.
    if (m_requestedStart && !m_started && m_currentActivity == UpdateActivity::idle && !m_blocksNewWork) {
        m_requestedStart = false;
        startDriver();
    }
    // 3. So does an install; from then on no new work starts.
    if (m_currentActivity == UpdateActivity::idle && m_pendingInstall) {
        // The install is cleared before it runs, and new work is blocked, so it runs only once
        // even if `install` triggers another refresh.
        auto install = std::exchange(m_pendingInstall, nullptr);
        assign(m_blocksNewWork, true);
        install();
    }
}

// For example, before the driver has started, with activity idle and nothing pending, this returns
// true even though the driver cannot check yet.
bool AppUpdater::canCheckForUpdates() const {
    if (!m_driver || m_currentActivity != UpdateActivity::idle || m_blocksNewWork || m_pendingInstall)
        return false;
    // Before the driver starts, the first check starts it.
    return !m_started || m_driverCanCheck;
}

// The first matching case wins, so an install in progress hides any error or available update.
std::string AppUpdater::statusText() const {
    if (!m_driver)
        return unavailableText;
    if (m_blocksNewWork)
        return "Installing the update. Oculant will reopen when it's ready.";
    if (m_pendingInstall)
        return "Waiting for closed-lid mode and permission changes to finish.";
    if (m_currentActivity != UpdateActivity::idle)
        return refusalText;
    if (m_errorMessage)
        return *m_errorMessage;
    if (m_hasUpdate)
        return "An update is available. Review it when you're ready.";
    return "You choose when to download and install updates. Timers keep their original deadlines.";
}

void AppUpdater::checkForUpdates() {
    // Refreshes first, so the activity is current and any waiting start or install happens before
    // deciding. If `startDriver` fails, `m_started` stays false and no check runs.
    refreshActivity();
    if (!canCheckForUpdates())
        return;
    if (!m_started)
        startDriver();
    if (m_started && m_driverCanCheck) {
        assign(m_errorMessage, std::optional<std::string>());
        assign(m_hasUpdate, false);
        m_driver->checkForUpdates();
        refreshDriver(std::nullopt);
    }
}

void AppUpdater::setAutomaticChecks(bool enabled) {
    if (m_driver)
        m_driver->setAutomaticallyChecksForUpdates(enabled);
    refreshDriver(std::nullopt);
}

void AppUpdater::refreshDriver(std::optional<bool> previousAvailability) {
    // The default compares with the availability before this refresh. Callers that change state
    // beforehand pass the value they had before that change.
    const bool previous = previousAvailability.value_or(canCheckForUpdates());
    assign(m_driverCanCheck, m_driver && m_driver->canCheckForUpdates());
    assign(m_automaticallyChecksForUpdates, m_driver && m_driver->automaticallyChecksForUpdates());
    if (canCheckForUpdates() != previous && onChange)
        onChange();
}

void AppUpdater::startDriver() {
    const bool previous = canCheckForUpdates();
    try {
        m_driver->start();
    } catch (const std::exception& error) {
        assign(m_errorMessage, std::optional<std::string>(error.what()));
        return refreshDriver(previous);
    }
    assign(m_started, true);
    assign(m_errorMessage, std::optional<std::string>());
    refreshDriver(previous);
}

void AppUpdater::mayCheckForUpdates() {
    if (activity() != UpdateActivity::idle || m_blocksNewWork || m_pendingInstall)
        throw UpdateError(UpdateError::coordinatorDomain, 1, refusalText);
}

// Returns true when the install is kept for later because activity is busy. False lets the install
// go ahead now, and new work is blocked from then on.
bool AppUpdater::postponeInstallation(std::function<void()> install) {
    if (activity() != UpdateActivity::idle) {
        // A later postponement replaces the one kept before.
        m_pendingInstall = std::move(install);
        if (onChange)
            onChange();
        return true;
    }
    assign(m_blocksNewWork, true);
    return false;
}

void AppUpdater::updateAvailable() {
    assign(m_hasUpdate, true);
    refreshActivity();
}

void AppUpdater::updateWillRelaunch() {
    assign(m_blocksNewWork, true);
}

void AppUpdater::updateFinished(const std::optional<UpdateError>& error) {
    // A finished update clears any waiting install, the block, and the available flag, so checking
    // becomes possible again.
    m_pendingInstall = nullptr;
    assign(m_blocksNewWork, false);
    assign(m_hasUpdate, false);
    // The coordinator's own refusal is explained by the status sentence, not as an error.
    if (!error || error->domain() == UpdateError::coordinatorDomain)
        assign(m_errorMessage, std::optional<std::string>());
    else
        assign(m_errorMessage, std::optional<std::string>(error->what()));
    refreshDriver(std::nullopt);
}

} // namespace oculant

#pragma once

#include "OculantServices/Updates/AppUpdating.h"
#include "OculantUpdates/UpdateDriverDelegate.h"
#include "OculantUpdates/UpdateDriving.h"

#include <memory>
#include <string>
#include <vector>

namespace oculant {

// The update coordinator: starts the update driver once the model first reports `idle`, refuses
// checks and postpones installations while closed lid, a permission change or a closed-lid
// recovery is under way, and blocks new work while an update installs. Without a driver (the
// launch policy refused, or this build has no update framework) it does nothing and says so.
// Main thread only; the driver calls it as its delegate on the main thread.
class AppUpdater final : public AppUpdating, public UpdateDriverDelegate {
public:
    // The refusal's sentence; the error the driver gets carries domain "OculantUpdates", code 1.
    static constexpr const char* refusalText = "Turn off closed-lid and finish permission changes before updating.";

    // The application's: a driver from `UpdateDriverFactory` only when `UpdateLaunchPolicy`
    // allows this launch (`arguments` with the program path first) of this process's bundle.
    static std::unique_ptr<AppUpdater> forLaunch(const std::vector<std::string>& arguments);

    explicit AppUpdater(std::unique_ptr<UpdateDriving> driver);
    ~AppUpdater() override;
    AppUpdater(const AppUpdater&) = delete;
    AppUpdater& operator=(const AppUpdater&) = delete;

    // AppUpdating.
    bool blocksNewWork() const override { return m_blocksNewWork; }
    void start() override;
    void refreshActivity() override;
    bool isAvailable() const override { return m_driver != nullptr; }
    bool canCheckForUpdates() const override;
    bool hasUpdate() const override { return m_hasUpdate; }
    std::optional<std::string> errorMessage() const override { return m_errorMessage; }
    bool automaticallyChecksForUpdates() const override { return m_automaticallyChecksForUpdates; }
    std::string statusText() const override;
    void checkForUpdates() override;
    void setAutomaticChecks(bool enabled) override;

    // UpdateDriverDelegate.
    void mayCheckForUpdates() override;
    bool postponeInstallation(std::function<void()> install) override;
    void updateAvailable() override;
    void updateWillRelaunch() override;
    void updateFinished(const std::optional<UpdateError>& error) override;

    bool started() const { return m_started; }
    UpdateActivity currentActivity() const { return m_currentActivity; }
    bool installationPending() const { return static_cast<bool>(m_pendingInstall); }

private:
    void refreshDriver(std::optional<bool> previousAvailability);
    void startDriver();
    // Assigns an observed field; a change is told through `onChange`.
    template <typename T> void assign(T& field, T value) {
        if (field == value)
            return;
        field = std::move(value);
        if (onChange)
            onChange();
    }

    std::unique_ptr<UpdateDriving> m_driver;
    std::function<void()> m_pendingInstall;
    bool m_requestedStart = false;
    bool m_observing = false;
    bool m_started = false;
    bool m_driverCanCheck = false;
    UpdateActivity m_currentActivity = UpdateActivity::starting;
    bool m_blocksNewWork = false;
    bool m_hasUpdate = false;
    bool m_automaticallyChecksForUpdates = false;
    std::optional<std::string> m_errorMessage;
};

} // namespace oculant

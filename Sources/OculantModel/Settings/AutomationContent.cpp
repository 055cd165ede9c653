/*
 * Maps the command-line link's installed state to the row's button label and detail, applies the
 * link toggle and the links switch to the model, and reads the paused state. These functions are
 * stateless and act only on what they are given.
 */
#include "OculantModel/Settings/AutomationContent.h"
#include "OculantPlatform/Foundation/FileErrorText.h"

#include "OculantModel/AppModel.h"
#include "OculantModel/Features/SettingsFeature.h"
#include "OculantServices/Shell/CommandLineInstallation.h"

namespace oculant {

std::string AutomationContent::commandLineButtonTitle(const CommandLineInstallation& installation) {
    return installation.isInstalled() ? removeTitle : installTitle;
}

std::string AutomationContent::commandLineDetailFor(const CommandLineInstallation& installation) {
    return installation.isInstalled() ? commandLineInstalledDetail : commandLineDetail;
}

void AutomationContent::changeCommandLineInstallation(AppModel& model, const CommandLineInstallation& installation) {
    try {
        // The branch is picked from the link's state at click time, so a second click undoes the
        // first. The returned sentence becomes a notice, while a std::exception from install or
        // remove becomes a message through failureText.
        model.setNotice(installation.isInstalled() ? installation.remove() : installation.install());
    } catch (const std::exception& error) {
        model.setMessage(failureText(error));
    }
}

void AutomationContent::setURLAutomation(AppModel& model, bool allowed) {
    // The whole settings value is copied, edited and handed back, so the other stored fields keep
    // their current values.
    AppSettings settings = model.settings();
    settings.urlAutomation = allowed;
    model.settingsChanges().setSettings(settings);
}

bool AutomationContent::showsPausedRow(const AppModel& model) { return model.engine().automationPaused(); }

} // namespace oculant

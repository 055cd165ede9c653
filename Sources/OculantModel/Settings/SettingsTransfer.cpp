/*
 * Wraps SettingsProfile calls so that failures become text. Export and import report through the
 * model's notice or message, while apply returns its failure text to the caller. Preview and apply
 * both work against the model's current settings.
 */
#include "OculantModel/Settings/SettingsTransfer.h"
#include "OculantPlatform/Foundation/FileErrorText.h"

#include "OculantModel/AppModel.h"
#include "OculantModel/Features/SettingsFeature.h"

namespace oculant::SettingsTransfer {

// Import is off while a settings recovery issue is present.
bool importEnabled(const AppModel& model) { return !model.settingsRecoveryIssue().has_value(); }

SettingsProfile exportedProfile(const AppModel& model) { return SettingsProfile(model.settings()); }

void exportProfile(AppModel& model, const SettingsProfile& profile, const std::filesystem::path& file) {
    try {
        profile.write(file);
        model.setNotice("Preferences exported.");
    } catch (const std::exception& error) {
        model.setMessage(std::string("Couldn't export preferences: ") + failureText(error));
    }
}

std::optional<PendingImport> importProfile(AppModel& model, const std::filesystem::path& file) {
    try {
        // Each successful read gets a fresh random id, so reading the same file twice yields two
        // distinct pending imports.
        return PendingImport{UUID::random(), SettingsProfile::read(file)};
    } catch (const std::exception& error) {
        model.setMessage(std::string("Couldn't import preferences: ") + failureText(error));
        return std::nullopt;
    }
}

std::vector<SettingsProfile::Change> previewChanges(const AppModel& model, const SettingsProfile& profile) {
    return profile.changes(model.settings());
}

std::optional<std::string> apply(AppModel& model, const SettingsProfile& profile) {
    try {
        // Any exception thrown here, validation included, becomes the returned text rather than a
        // model message.
        model.settingsChanges().applySettingsProfile(profile);
        return std::nullopt;
    } catch (const std::exception& error) {
        return failureText(error);
    }
}

} // namespace oculant::SettingsTransfer

/*
 * Carries the user's settings changes into the core: most methods copy the core's settings, change
 * one part and hand the copy to the core's apply or write path, then give the change notice.
 * Preset text is parsed and checked here before it reaches that path. Shortcuts are checked
 * against the stored set and registered with the shell before they are kept. Drive alive's
 * refreshed grants come back through a callback that holds only a weak reference. The only state
 * kept here is the shortcut recording flag; the message, the settings and the recovery state all
 * live in the core.
 */
#include "OculantModel/Features/SettingsFeature.h"

#include "OculantControl/Protocol/InputError.h"
#include "OculantModel/ModelCore.h"
#include "OculantModel/ModelText.h"
#include "OculantModel/Settings/SettingsProfile.h"
#include "OculantModel/SettingsError.h"
#include "OculantModel/SettingsFaults.h"
#include "OculantModel/SettingsFile.h"
#include "OculantModel/UserAsking.h"
#include "OculantPlatform/Foundation/Decimal.h"
#include "OculantPlatform/Foundation/FileErrorText.h"
#include "OculantServices/DriveAlive/DriveAliveControlling.h"
#include "OculantServices/Shortcuts/ShortcutBindings.h"

#include <algorithm>

namespace oculant {

namespace {

// clearPresetsError compares the message with this exact text, so it must stay identical to what
// applyPresets passes to setMessage.
constexpr std::string_view presetsRefused = "Use up to 10 durations between 1 and 10080 minutes.";
constexpr std::string_view saveFailed = "Couldn't save settings: ";

// Only spaces and tabs are stripped from the two ends; any other character stays in the piece
// handed to the parser.
std::string_view trimmedOfBlanks(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t'))
        text.remove_suffix(1);
    return text;
}

} // namespace

SettingsFeature::SettingsFeature(ModelCore& core, UserAsking& asking, DriveAliveControlling& driveAlive)
    : m_core(core), m_asking(asking), m_driveAlive(driveAlive) {}

void SettingsFeature::writeSettings(const AppSettings& settings, bool recovering) {
    m_core.writeSettings(settings, recovering);
}

void SettingsFeature::applySettings(const AppSettings& settings) {
    m_core.applySettings(settings);
}

// Unlike applySettings, a failure does not escape: it becomes the core's save-failure message, and
// the change notice is given whether the apply succeeded or not.
void SettingsFeature::setSettings(const AppSettings& settings) {
    try {
        m_core.applySettings(settings);
    } catch (const std::exception& error) {
        m_core.reportSettingsSaveFailure(std::string(saveFailed) + failureText(error));
    }
    m_core.announceChange();
}

bool SettingsFeature::messageIsPresetSaveError() const {
    return m_core.messageIsPresetSaveError();
}

// Every comma starts a new piece, so an empty text or a trailing comma yields an empty piece that
// fails to parse and refuses the whole list. Example: "30, 15,30" gives the pieces 30, 15 and 30,
// all valid, stored as 15, 30.
bool SettingsFeature::applyPresets(const std::string& text) {
    std::vector<int> values;
    bool every = true;
    std::size_t pieces = 0;
    std::size_t start = 0;
    for (;;) {
        const std::size_t comma = text.find(',', start);
        const std::string_view piece = trimmedOfBlanks(std::string_view(text).substr(
            start, comma == std::string::npos ? std::string::npos : comma - start));
        ++pieces;
        // A sign is accepted, so "+5" is stored as 5, while "-5" parses and then fails the range
        // check.
        const auto value = Decimal::parse<std::int64_t>(piece, Decimal::Sign::plusOrMinus);
        if (value && *value >= 1 && *value <= AppSettings::maximumMinutes)
            values.push_back(static_cast<int>(*value));
        else
            every = false;
        if (comma == std::string::npos)
            break;
        start = comma + 1;
    }
    // The count limit is checked before duplicates are removed, so more entries than
    // AppSettings::maximumPresets are refused even when they would collapse below it.
    if (!every || values.empty() || values.size() > AppSettings::maximumPresets || values.size() != pieces) {
        m_core.setMessage(std::string(presetsRefused));
        return false;
    }

    // Sorting and removing duplicates keeps the stored list ascending, which the binary_search
    // below relies on.
    std::sort(values.begin(), values.end());
    values.erase(std::unique(values.begin(), values.end()), values.end());
    AppSettings updated = m_core.settings();
    updated.presets = values;
    // A default duration that is no longer one of the presets is reset to 0, the value this check
    // treats as having no default.
    if (updated.defaultMinutes != 0 &&
        !std::binary_search(values.begin(), values.end(), updated.defaultMinutes))
        updated.defaultMinutes = 0;

    try {
        m_core.applySettings(updated);
    } catch (const std::exception& error) {
        m_core.reportSettingsSaveFailure(std::string(saveFailed) + failureText(error));
        // The mark lets a later successful save recognise and clear this failure message without
        // clearing any other message.
        m_core.markPresetSaveError();
        m_core.announceChange();
        return false;
    }
    if (m_core.messageIsPresetSaveError())
        m_core.setMessage(std::nullopt);
    clearPresetsError();
    m_core.announceChange();
    return true;
}

void SettingsFeature::clearPresetsError() {
    if (m_core.message() && *m_core.message() == presetsRefused)
        m_core.setMessage(std::nullopt);
}

// Joins with ", ", the form applyPresets parses back: {15, 30} becomes "15, 30", and an empty list
// gives an empty string.
std::string SettingsFeature::presetsText(const std::vector<int>& presets) {
    std::string text;
    for (const int minutes : presets)
        text += (text.empty() ? "" : ", ") + std::to_string(minutes);
    return text;
}

void SettingsFeature::applySettingsProfile(const SettingsProfile& profile) {
    // The gate is asked with false. Its refusal is the core's message, else the unavailable text.
    if (!m_core.allowNewWork(false))
        throw InputError(m_core.message().value_or(std::string(ModelText::unavailable)));
    m_core.applySettings(profile.applying(m_core.settings()));
    m_core.announceChange();
}

void SettingsFeature::assignShortcut(std::optional<AwakeShortcut> shortcut, ShortcutAction action) {
    ShortcutMap proposed = m_core.settings().shortcuts;
    if (shortcut)
        proposed[action] = *shortcut;
    else
        proposed.erase(action);
    // Refused only for a fault the stored set has not: clearing or moving one of three actions
    // on one key is accepted although two remain on it.
    if (const auto error = SettingsFaults::added(m_core.settings().shortcuts, proposed))
        throw SettingsError(*error);

    AppSettings updated = m_core.settings();
    updated.shortcuts = proposed;
    // The proposed set reaches the file before the shell is asked, while the core's settings in
    // force still hold the old set; that old set is what gets written back below if registration
    // fails.
    m_core.writeSettings(updated, false);

    // A set with faults left installs none of its keys, as at start: there is nothing to
    // register until the last fault is corrected.
    const bool valid = !ShortcutBindings::validationError(proposed);
    if (!valid) {
        setSettings(updated);
        return;
    }
    if (const auto failure = m_asking.assignShortcuts(proposed)) {
        // The shell kept its previous registrations: so does the file.
        try {
            m_core.writeSettings(m_core.settings(), false);
        } catch (const std::exception& error) {
            // When the restore also fails, both texts go into one error, so the caller learns that
            // the file may still hold the refused set.
            throw SettingsError(*failure + " Couldn't restore saved shortcuts: " + error.what());
        }
        throw SettingsError(*failure);
    }
    // The launch's note that the saved shortcuts were disabled is no longer true.
    if (const auto& message = m_core.message(); message && message->starts_with(SettingsFile::shortcutsDisabledPrefix))
        m_core.setMessage(std::nullopt);
    setSettings(updated);
}

void SettingsFeature::setShortcutRecording(bool recording) {
    // The flag is changed through the core's assign under its field, then the change notice is
    // given.
    m_core.assign(m_shortcutRecording, recording, ModelField::shortcutRecording);
    m_core.announceChange();
}

void SettingsFeature::followDriveAliveGrants() {
    // The callback may outlive this feature. Once the feature is gone the lock fails and the grant
    // is dropped.
    std::weak_ptr<SettingsFeature> weak = m_core.weakRef(this);
    m_driveAlive.grantRefreshed = [weak](const std::string& volumeID,
                                         const std::vector<unsigned char>& grant) {
        auto settings = weak.lock();
        if (!settings)
            return;
        AppSettings updated = settings->m_core.settings();
        auto& volumes = updated.driveAlive.volumes;
        const auto volume = std::find_if(volumes.begin(), volumes.end(),
                                         [&](const DriveAliveVolume& v) { return v.id == volumeID; });
        // A grant for a volume that is no longer in the settings is dropped.
        if (volume == volumes.end())
            return;
        volume->grant = std::vector<std::uint8_t>(grant.begin(), grant.end());
        settings->setSettings(updated);
    };
}

std::filesystem::path SettingsFeature::resetUnreadableSettings() {
    // Only valid while the core reports a settings recovery issue; the gate is then asked with
    // true.
    if (!m_core.settingsRecoveryIssue())
        throw SettingsError::notInRecovery();
    if (!m_core.allowNewWork(true))
        throw SettingsError(m_core.message().value_or(std::string(ModelText::unavailable)));

    // 1. The running holds (none restored in recovery) are saved first, so that a failure here
    // leaves the unreadable file where it is.
    m_core.saveHolds();
    // 2. The unreadable file is moved aside unread, whatever stands there, then the defaults take
    // its place; when they cannot be written, it goes back, so that the next start still finds
    // it (and recovers again) rather than taking the defaults.
    const SettingsFile file(m_core.stateDirectory());
    const auto copy = file.keepUnreadableCopy();
    const AppSettings defaults;
    try {
        m_core.writeSettings(defaults, true);
    } catch (...) {
        // A failed rename is ignored so that the original write error is the one rethrown.
        std::error_code ignored;
        // The copy moves back only when nothing stands at the file's path, not even a dangling
        // link, so anything the failed write left there is not overwritten.
        if (!std::filesystem::exists(std::filesystem::symlink_status(file.file())))
            std::filesystem::rename(copy, file.file(), ignored);
        throw;
    }

    // The defaults are written first and only then made the settings in force. After that,
    // recovery ends, the message is cleared and the core commits.
    m_core.replaceSettings(defaults);
    m_core.endSettingsRecovery();
    m_core.setMessage(std::nullopt);
    m_core.commit();
    return copy;
}

} // namespace oculant

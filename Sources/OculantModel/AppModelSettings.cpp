/*
 * Settings changes go through applySettings: it validates the feedback and drive-alive sections,
 * saves the file, copies the values into m_preferences, and then pushes what changed into the
 * engine, the closed-lid arming, history and triggers. setSettings, applyPresets, assignShortcut
 * and the drive-alive grant hook each build an updated copy of m_preferences and send it down that
 * path. Save failures reach the user as the model message. While a settings recovery issue is
 * pending, writeSettings refuses ordinary saves. Only resetUnreadableSettings may write then: it
 * keeps a copy of the unreadable file and restores defaults.
 */
#include "OculantModel/AppModel.h"

#include "OculantCore/Holds/StateStore.h"
#include "OculantServices/DriveAlive/DriveAliveControlling.h"
#include "OculantModel/SettingsError.h"
#include "OculantModel/SettingsFile.h"
#include "OculantServices/Shortcuts/ShortcutBindings.h"
#include "OculantPlatform/Foundation/Decimal.h"

#include <algorithm>

namespace oculant {

namespace {

// clearPresetsError clears the message only when it equals this exact text, so the refusal must
// always be set from this constant.
constexpr std::string_view presetsRefused = "Use up to 10 durations between 1 and 10080 minutes.";
constexpr std::string_view saveFailed = "Couldn't save settings: ";

// Strips only spaces and tabs from both ends, e.g. " 30\t" becomes "30". Any other whitespace
// stays in the piece handed to the parser.
std::string_view trimmedOfBlanks(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t'))
        text.remove_suffix(1);
    return text;
}

} // namespace

// recovering is true only from resetUnreadableSettings. Any other write while
// m_settingsRecoveryIssue is set throws, so the unreadable file is not replaced before its copy
// has been kept.
void AppModel::writeSettings(const AppSettings& settings, bool recovering) {
    if (m_settingsRecoveryIssue && !recovering)
        throw SettingsError::recoveryPending();
    SettingsFile(stateDirectory()).save(settings);
}

// Validation and the file save both come before any in-memory change, so a throw from either
// leaves m_preferences and the engine untouched. previous is copied before the assign so that the
// comparisons below see the old values.
void AppModel::applySettings(const AppSettings& settings) {
    if (const auto message = settings.feedback.validationMessage())
        throw SettingsError(*message);
    if (const auto message = settings.driveAlive.validationMessage())
        throw SettingsError(*message);
    writeSettings(settings, false);

    const AppSettings previous = m_preferences;
    assign(m_preferences, settings, ModelField::preferences);

    // A floor below 1, e.g. 0, means no floor and becomes nullopt; 1 and above pass through
    // unchanged.
    m_engine->setBatteryFloor(settings.batteryFloor >= 1 ? std::optional<int>(settings.batteryFloor) : std::nullopt);
    m_engine->setBatteryFloorIgnoresAC(settings.batteryFloorIgnoresAC);

    // A change to any of these closed-lid conditions drops all trigger arming and all pending
    // closed-lid requests, so rules must be armed again under the new conditions.
    if (settings.closedLidBatteryFloor != previous.closedLidBatteryFloor ||
        settings.closedLidBatteryMinutes != previous.closedLidBatteryMinutes ||
        settings.closedLidACOnly != previous.closedLidACOnly ||
        settings.overrideLowPower != previous.overrideLowPower) {
        resetTriggerLidArming();
        m_engine->clearClosedLidRequests();
    }
    // Only flags the compaction here; this function does not compact.
    if (settings.historyEnabled != previous.historyEnabled ||
        settings.historyRetentionDays != previous.historyRetentionDays)
        m_historyNeedsCompaction = true;
    // Re-running the evaluator with the last inputs starts or ends trigger holds at once, because
    // reconcileTriggers masks every rule's enabled flag with triggersEnabled.
    if (settings.triggersEnabled != previous.triggersEnabled)
        reconcileTriggers(m_lastTriggerInputs);

    // Runs last, after the engine has received the new battery floor settings.
    refreshPower();
}

// Turns any exception into the message "Couldn't save settings: …" and announces the change either
// way, so callers never see the failure.
void AppModel::setSettings(const AppSettings& settings) {
    try {
        applySettings(settings);
    } catch (const std::exception& error) {
        setMessage(std::string(saveFailed) + error.what());
    }
    announceChange();
}

// Parses comma-separated minutes. Example: "30, 60,30" gives 3 pieces and values [30,60,30]; these
// are accepted, sorted and deduplicated to [30,60]. "30, x" sets every to false and is refused
// with presetsRefused.
bool AppModel::applyPresets(const std::string& text) {
    std::vector<int> values;
    bool every = true;
    std::size_t pieces = 0;
    std::size_t start = 0;
    for (;;) {
        const std::size_t comma = text.find(',', start);
        const std::string_view piece = trimmedOfBlanks(
            std::string_view(text).substr(start, comma == std::string::npos ? std::string::npos : comma - start));
        ++pieces;
        // A leading + or - is accepted. Zero, negatives and values above maximumMinutes are still
        // parsed as 64-bit and then fail the range check.
        const auto value = Decimal::parse<std::int64_t>(piece, Decimal::Sign::plusOrMinus);
        if (value && *value >= 1 && *value <= AppSettings::maximumMinutes)
            values.push_back(static_cast<int>(*value));
        else
            every = false;
        if (comma == std::string::npos)
            break;
        start = comma + 1;
    }
    // The count limit is checked before duplicates are removed, so repeated values count toward
    // maximumPresets.
    if (!every || values.empty() || values.size() > AppSettings::maximumPresets || values.size() != pieces) {
        setMessage(std::string(presetsRefused));
        return false;
    }

    std::sort(values.begin(), values.end());
    values.erase(std::unique(values.begin(), values.end()), values.end());
    AppSettings updated = m_preferences;
    updated.presets = values;
    // binary_search needs the sorted values. A default that is no longer among the presets falls
    // back to 0, and a default of 0 is kept.
    if (updated.defaultMinutes != 0 && !std::binary_search(values.begin(), values.end(), updated.defaultMinutes))
        updated.defaultMinutes = 0;

    // A save failure is tagged with m_messageIsPresetSaveError, so a later successful preset save
    // clears only its own error and leaves other messages alone.
    try {
        applySettings(updated);
    } catch (const std::exception& error) {
        setMessage(std::string(saveFailed) + error.what());
        m_messageIsPresetSaveError = true;
        announceChange();
        return false;
    }
    if (m_messageIsPresetSaveError)
        setMessage(std::nullopt);
    // Also removes a leftover refusal from an earlier bad input.
    clearPresetsError();
    announceChange();
    return true;
}

void AppModel::clearPresetsError() {
    if (m_message && *m_message == presetsRefused)
        setMessage(std::nullopt);
}

// Produces the format applyPresets reads: [15, 60] gives "15, 60", and an empty list gives "".
std::string AppModel::presetsText(const std::vector<int>& presets) {
    std::string text;
    for (const int minutes : presets)
        text += (text.empty() ? "" : ", ") + std::to_string(minutes);
    return text;
}

// A nullopt shortcut removes the binding for action. The proposed map is validated and saved
// first, then offered to the shell. If the shell reports a failure, the file is rewritten from the
// unchanged m_preferences and the failure is thrown. Only when both steps succeed does setSettings
// adopt the map.
void AppModel::assignShortcut(std::optional<AwakeShortcut> shortcut, ShortcutAction action) {
    ShortcutMap proposed = m_preferences.shortcuts;
    if (shortcut)
        proposed[action] = *shortcut;
    else
        proposed.erase(action);
    if (const auto error = ShortcutBindings::validationError(proposed))
        throw SettingsError(*error);

    AppSettings updated = m_preferences;
    updated.shortcuts = proposed;
    writeSettings(updated, false);

    if (onShortcutAssignment) {
        if (const auto failure = onShortcutAssignment(proposed)) {
            // The shell kept its previous registrations: so does the file.
            try {
                writeSettings(m_preferences, false);
            } catch (const std::exception& error) {
                // When restoring also fails, both reasons are joined into a single error.
                throw SettingsError(*failure + " Couldn't restore saved shortcuts: " + error.what());
            }
            throw SettingsError(*failure);
        }
    }
    // setSettings saves the same content a second time; its own failure becomes the message
    // instead of a throw.
    setSettings(updated);
}

void AppModel::setShortcutRecording(bool recording) {
    assign(m_shortcutRecording, recording, ModelField::shortcutRecording);
    announceChange();
}

// The hook holds only a weak pointer, so a grant that arrives after the model is gone is dropped.
// A grant for a volume id not found in the settings is ignored as well.
void AppModel::installDriveAliveGrantHook() {
    std::weak_ptr<AppModel> weak = weak_from_this();
    m_driveAlive->grantRefreshed = [weak](const std::string& volumeID, const std::vector<unsigned char>& grant) {
        auto model = weak.lock();
        if (!model)
            return;
        AppSettings updated = model->m_preferences;
        auto& volumes = updated.driveAlive.volumes;
        const auto volume = std::find_if(volumes.begin(), volumes.end(),
                                         [&](const DriveAliveVolume& v) { return v.id == volumeID; });
        if (volume == volumes.end())
            return;
        volume->grant = std::vector<std::uint8_t>(grant.begin(), grant.end());
        // Goes through setSettings, so a failed save shows as the message and is not thrown back
        // to the drive-alive service.
        model->setSettings(updated);
    };
}

// Throws unless recovery is pending and allowNewWork(true) agrees. The issue is cleared only after
// the copy, the snapshot save and the defaults write have all succeeded, so a throw in any of them
// leaves recovery pending and it can be retried. Returns the path of the kept copy.
std::filesystem::path AppModel::resetUnreadableSettings() {
    if (!m_settingsRecoveryIssue)
        throw SettingsError::notInRecovery();
    if (!allowNewWork(true))
        throw SettingsError(m_message.value_or("Oculant is unavailable."));

    const SettingsFile file(stateDirectory());
    const auto copy = file.keepUnreadableCopy();
    m_store->save(m_engine->snapshot());
    const AppSettings defaults;
    // recovering is true because m_settingsRecoveryIssue is still set at this point.
    writeSettings(defaults, true);

    assign(m_preferences, defaults, ModelField::preferences);
    // The engine's floor is cleared directly rather than derived from defaults.batteryFloor.
    m_engine->setBatteryFloor(std::nullopt);
    m_engine->setBatteryFloorIgnoresAC(defaults.batteryFloorIgnoresAC);
    engineChanged();
    assign(m_settingsRecoveryIssue, std::optional<std::string>(), ModelField::settingsRecoveryIssue);
    setMessage(std::nullopt);
    commit(true, true);
    return copy;
}

} // namespace oculant

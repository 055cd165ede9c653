#pragma once

#include "OculantModel/SettingsFile.h"
#include "OculantServices/Shortcuts/AwakeShortcut.h"

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace oculant {

class DriveAliveControlling;
class ModelCore;
class UserAsking;
struct SettingsProfile;

// Changes of the settings the user makes: the settings window's switches and pickers, the preset
// durations, an imported preferences profile, the shortcuts, and the way out of settings
// recovery. Every change goes through the core's one settings path.
class SettingsFeature {
  public:
    SettingsFeature(ModelCore& core, UserAsking& asking, DriveAliveControlling& driveAlive);

    SettingsFeature(const SettingsFeature&) = delete;
    SettingsFeature& operator=(const SettingsFeature&) = delete;

    // Stores one value in settings.json; refused in settings recovery unless `recovering`.
    // Throws SettingsError, FileError or JSONEncodingError; the settings in force are unchanged.
    void writeSettings(const AppSettings& settings, bool recovering);
    // Leaves settings recovery: keeps a copy of the unreadable file under recovery/, writes the
    // defaults and makes them the settings in force. Returns the copy's path. Throws
    // SettingsError or FileError; what was done before a failure stays.
    std::filesystem::path resetUnreadableSettings();
    // The settings setter: applies `settings`; a failure becomes the message "Couldn't save
    // settings: " + its description. Gives the change notice either way.
    void setSettings(const AppSettings& settings);
    // The one path of every settings change (see ModelCore::applySettings).
    void applySettings(const AppSettings& settings);
    // Parses the preset durations typed in the settings window ("15, 30, 60") and stores them;
    // false, with a message, when the text is refused or the save fails.
    bool applyPresets(const std::string& text);
    // Applies an imported preferences profile through the change path, then gives the change
    // notice. Throws the gate's refusal (InputError: the message, else "Oculant is
    // unavailable."), the profile's validation (InputError) or the change path's error.
    void applySettingsProfile(const SettingsProfile& profile);
    // Clears the message only when it is the preset list's validation text.
    void clearPresetsError();
    static std::string presetsText(const std::vector<int>& presets);
    bool messageIsPresetSaveError() const;

    // Sets, or with nothing clears, one action's shortcut. Throws the validation text
    // (SettingsError), the write's error, or the registration's failure text (SettingsError);
    // after a refused registration the file holds the previous shortcuts again.
    void assignShortcut(std::optional<AwakeShortcut> shortcut, ShortcutAction action);
    void setShortcutRecording(bool recording);
    bool shortcutRecording() const { return m_shortcutRecording; }

    // Drive alive's refreshed access grants are stored with its volumes.
    void followDriveAliveGrants();

  private:
    ModelCore& m_core;
    UserAsking& m_asking;
    DriveAliveControlling& m_driveAlive;
    bool m_shortcutRecording = false;
};

} // namespace oculant

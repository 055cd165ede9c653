#pragma once

#include "OculantPlatform/Foundation/Files.h"
#include "OculantModel/AppSettings.h"

#include <cstddef>
#include <filesystem>
#include <map>
#include <optional>
#include <string>

namespace oculant {

// The parts of the settings record that are checked as a whole before every save.
enum class SettingsSection { feedback, driveAlive };

// What reading settings.json at start gives the model.
struct SettingsLoad {
    // The settings in force: the file's, or the defaults when there is no file or it could not
    // be read.
    AppSettings settings;
    // Set when the file exists but cannot be read or decoded: the description of the failure.
    // The model then runs in settings recovery mode until the reset.
    std::optional<std::string> recoveryIssue;
    // The model's message: "Couldn't read settings: …" or "Saved shortcuts were disabled: …".
    std::optional<std::string> message;
    // The sections whose stored values would be refused on save: each is in force as its
    // defaults, and its note, for the section's page, names the value that was out of range.
    // The file keeps the stored values until the next save writes the defaults.
    std::map<SettingsSection, std::string> replacedSections;

    friend bool operator==(const SettingsLoad&, const SettingsLoad&) = default;
};

// The settings file "settings.json" in the state directory, and the copies of unreadable
// files kept under "recovery/" beside it. The file keeps no state; it never turns an
// unreadable file into defaults on disk.
class SettingsFile {
  public:
    static constexpr std::string_view readFailurePrefix = "Couldn't read settings: ";
    static constexpr std::string_view shortcutsDisabledPrefix = "Saved shortcuts were disabled: ";

    // Remembers the directory; touches nothing on disk.
    explicit SettingsFile(std::filesystem::path stateDirectory) : m_directory(std::move(stateDirectory)) {}

    const std::filesystem::path& directory() const { return m_directory; }
    std::filesystem::path file() const { return m_directory / "settings.json"; }
    std::filesystem::path recoveryDirectory() const { return m_directory / recoveryFolderName; }

    // Reads the file once at start. No file: the defaults, nothing written. A file that cannot
    // be read or decoded: the defaults, its description as the recovery issue and the message
    // "Couldn't read settings: " + description. A decoded file whose shortcut set fails
    // validation: the settings with no shortcuts and the message "Saved shortcuts were
    // disabled: " + the validation text (the file keeps them until the next save). A feedback
    // or drive-alive section that its own validation refuses is replaced by its defaults, with
    // a note (`replacedSections`), so that it never blocks the save of another preference.
    // Never throws for the file's sake.
    SettingsLoad load() const;

    // The note for a stored section that `validationMessage` refuses: which value was out of
    // range, and that the defaults are in force until the next change saves them. Nothing for a
    // valid section.
    static std::optional<std::string> replacementNote(const FeedbackSettings& stored);
    static std::optional<std::string> replacementNote(const DriveAliveSettings& stored);

    // Stores one value: creates the state directory chain (new directories 0700), encodes the
    // value compactly with slashes escaped, replaces settings.json atomically and sets it to
    // 0600. Throws FileError or JSONEncodingError; the caller refuses writes in recovery mode.
    void save(const AppSettings& settings) const;

    // The file work of the recovery reset, before the defaults are saved: reads the whole
    // current settings.json (a missing file fails), creates recovery/ and sets it to 0700,
    // and writes the bytes unchanged to recovery/settings-<UUID>.json (0600). Returns that
    // copy's path. Throws FileError; a copy once written stays.
    std::filesystem::path keepUnreadableCopy() const;

    // The largest settings.json that is read; anything larger is a read failure.
    static constexpr std::size_t maximumFileSize = 16 * 1024 * 1024;

  private:
    std::filesystem::path m_directory;
};

} // namespace oculant

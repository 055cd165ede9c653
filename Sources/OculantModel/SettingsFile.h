#pragma once

#include "OculantPlatform/Foundation/Files.h"
#include "OculantModel/AppSettings.h"

#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace oculant {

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
    // validation: the settings as stored and the message "Saved shortcuts were disabled: " +
    // the validation text. A shortcut set, feedback or drive-alive section that its own
    // validation refuses loads as it was written: what uses it acts only on what is valid, and
    // a save of another preference writes it back.
    // Never throws for the file's sake.
    SettingsLoad load() const;
    // The same read, and the stamp of the settings.json read in `stamp`: set when one was read
    // and nothing replaced or changed it during the read, none otherwise. A later save keeps
    // whatever stands there with another stamp.
    SettingsLoad load(std::optional<FileStamp>& stamp) const;

    // Stores one value: creates the state directory chain (new directories 0700), encodes the
    // value compactly with slashes escaped, replaces settings.json atomically and sets it to
    // 0600. Throws FileError or JSONEncodingError; the caller refuses writes in recovery mode.
    void save(const AppSettings& settings) const;
    // The same save over a file that may have changed since Oculant last read or wrote it (the
    // file whose stamp is `known`; none when there was no file of its own): whatever else stands
    // at settings.json (a file edited or replaced by hand, one whose mode changed, one made
    // where there was none, a link, a pipe) is set aside first, unread, to
    // recovery/settings-<UUID>.json (setAsideUnreadable) at the last moment before the new file
    // takes its place, and `kept` hears where it went. A folder there stays, and the save fails
    // as it cannot replace it. Returns the stamp of the file written. Throws FileError or
    // JSONEncodingError; when the entry cannot be set aside, nothing is written over it.
    FileStamp save(const AppSettings& settings, const std::optional<FileStamp>& known,
                   const std::function<void(const std::filesystem::path&)>& kept) const;

    // The file work of the recovery reset, before the defaults are saved: moves whatever stands
    // at settings.json, unread (a file of any size, a folder, a FIFO, a link), to
    // recovery/settings-<UUID>.json, creating recovery/ and setting it to 0700 (see
    // setAsideUnreadable). Returns the new path. Throws FileError (a missing file fails);
    // settings.json then stays where it was.
    std::filesystem::path keepUnreadableCopy() const;

    // The largest settings.json that is read; anything larger is a read failure.
    static constexpr std::size_t maximumFileSize = 16 * 1024 * 1024;

  private:
    std::filesystem::path m_directory;
};

} // namespace oculant

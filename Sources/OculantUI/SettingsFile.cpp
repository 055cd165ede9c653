/*
 * Loads, saves and keeps copies of the settings JSON file. load reads the file within a size
 * limit, turns any read or parse failure into default settings plus a message, and drops shortcut
 * bindings that fail validation. save creates the directory and writes the file atomically.
 * keepUnreadableCopy copies the current bytes into an owner-only recovery directory under a random
 * name.
 */
#include "OculantUI/SettingsFile.h"

#include "OculantPlatform/Foundation/Files.h"
#include "OculantPlatform/Foundation/UUID.h"
#include "OculantUI/Shortcuts/ShortcutBindings.h"

#include <cerrno>
#include <sys/stat.h>

namespace oculant {

SettingsLoad SettingsFile::load() const {
    SettingsLoad result;
    try {
        const auto data = readBoundedFile(file(), maximumFileSize);
        // An empty read leaves the default-constructed result with no message; keepUnreadableCopy
        // treats the same case as a missing file.
        if (!data)
            return result;
        result.settings = AppSettings::fromJSON(parseJSON(*data));
    } catch (const std::exception& error) {
        // An unreadable file must never silently become the defaults: report it instead.
        result.settings = AppSettings();
        result.recoveryIssue = error.what();
        result.message = std::string(readFailurePrefix) + error.what();
        return result;
    }
    // Validation runs only after a successful parse, and a failure clears every binding while
    // keeping the rest of the settings.
    if (const auto problem = ShortcutBindings::validationError(result.settings.shortcuts)) {
        result.settings.shortcuts.clear();
        result.message = std::string(shortcutsDisabledPrefix) + *problem;
    }
    return result;
}

void SettingsFile::save(const AppSettings& settings) const {
    createDirectoryChain(m_directory);
    const std::string data = writeJSON(settings.toJSON());
    writeFileAtomically(file(), data);
}

std::filesystem::path SettingsFile::keepUnreadableCopy() const {
    const auto data = readBoundedFile(file(), maximumFileSize);
    if (!data)
        throw FileError(FileError::Kind::missing, ENOENT, systemErrorText("Read " + file().string(), ENOENT));
    const auto recovery = recoveryDirectory();
    createDirectoryChain(recovery);
    // The mode is set on every call, so a recovery directory that already existed is still made
    // owner-only.
    if (::chmod(recovery.c_str(), 0700) != 0) {
        const int error = errno;
        throw FileError(FileError::Kind::system, error, systemErrorText("Set directory mode", error));
    }
    // The random name keeps repeated copies from overwriting one another.
    const auto copy = recovery / ("settings-" + UUID::random().string() + ".json");
    writeFileAtomically(copy, *data);
    return copy;
}

} // namespace oculant

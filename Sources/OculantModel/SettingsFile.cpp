#include "OculantModel/SettingsFile.h"

#include "OculantPlatform/Foundation/FileErrorText.h"
#include "OculantPlatform/Foundation/Files.h"
#include "OculantServices/Shortcuts/ShortcutBindings.h"
#include "OculantPlatform/Foundation/JSONValue.h"

#include <sys/stat.h>

namespace oculant {

SettingsLoad SettingsFile::load() const {
    std::optional<FileStamp> stamp;
    return load(stamp);
}

SettingsLoad SettingsFile::load(std::optional<FileStamp>& stamp) const {
    stamp.reset();
    SettingsLoad result;
    const std::optional<FileStamp> before = fileStamp(file());
    try {
        const auto data = readBoundedFile(file(), maximumFileSize);
        if (!data)
            return result;
        result.settings = AppSettings::fromJSON(parseStoredJSON(*data));
        // Known only when what was read is what stands there still.
        if (before && fileStamp(file()) == before)
            stamp = before;
    } catch (const std::exception& error) {
        // An unreadable file must never silently become the defaults: report it instead.
        result.settings = AppSettings();
        result.recoveryIssue = failureText(error);
        result.message = std::string(readFailurePrefix) + *result.recoveryIssue;
        return result;
    }
    // A shortcut set its validation refuses stays as stored, so that a save writes it back; the
    // hot keys install none of it until a change makes it valid.
    if (const auto problem = ShortcutBindings::validationError(result.settings.shortcuts))
        result.message = std::string(shortcutsDisabledPrefix) + *problem;
    return result;
}

void SettingsFile::save(const AppSettings& settings) const {
    createDirectoryChain(m_directory);
    const std::string data = writeJSON(settings.toJSON());
    writeFileAtomically(file(), data);
}

FileStamp SettingsFile::save(const AppSettings& settings, const std::optional<FileStamp>& known,
                             const std::function<void(const std::filesystem::path&)>& kept) const {
    createDirectoryChain(m_directory);
    const std::string data = writeJSON(settings.toJSON());
    const std::filesystem::path path = file();
    // The look comes once the new file is ready, so that a change made while it was written is
    // kept too. A folder is left where it is: the save cannot replace it and fails in words.
    return writeFileAtomicallyChecked(path, data, [&] {
        const std::optional<FileStamp> standing = fileStamp(path);
        if (standing && standing != known && !S_ISDIR(standing->mode))
            kept(setAsideUnreadable(path));
    });
}

std::filesystem::path SettingsFile::keepUnreadableCopy() const {
    return setAsideUnreadable(file());
}

} // namespace oculant

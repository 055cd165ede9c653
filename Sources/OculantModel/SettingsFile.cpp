#include "OculantModel/SettingsFile.h"

#include "OculantPlatform/Foundation/FileErrorText.h"
#include "OculantPlatform/Foundation/Files.h"
#include "OculantServices/Shortcuts/ShortcutBindings.h"
#include "OculantPlatform/Foundation/JSONValue.h"

namespace oculant {

SettingsLoad SettingsFile::load() const {
    SettingsLoad result;
    try {
        const auto data = readBoundedFile(file(), maximumFileSize);
        if (!data)
            return result;
        result.settings = AppSettings::fromJSON(parseStoredJSON(*data));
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

std::filesystem::path SettingsFile::keepUnreadableCopy() const {
    return setAsideUnreadable(file());
}

} // namespace oculant

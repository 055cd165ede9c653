/*
 * Resolves the user's home and data folders from the environment record, falling back to the
 * account database for the home; a missing or relative value at either step is passed over rather
 * than used.
 */
#include "OculantPlatform/Foundation/UserDataFolder.h"

#include <pwd.h>
#include <unistd.h>

namespace oculant {

std::optional<std::filesystem::path> homeDirectory(const UserEnvironment& environment) {
    if (const auto& home = environment.home; home && home->starts_with('/'))
        return std::filesystem::path(*home);
    // getpwuid may give null, and its directory is used only when present and absolute.
    if (const passwd* entry = ::getpwuid(::getuid()); entry && entry->pw_dir && *entry->pw_dir == '/')
        return std::filesystem::path(entry->pw_dir);
    return std::nullopt;
}

std::optional<std::filesystem::path> userDataFolder(const UserEnvironment& environment) {
    if (const auto& value = environment.dataHome; value && value->starts_with('/'))
        return std::filesystem::path(*value);
    // An empty or relative XDG_DATA_HOME falls through to here, giving e.g. /home/u/.local/share.
    if (const auto home = homeDirectory(environment))
        return *home / ".local" / "share";
    return std::nullopt;
}

} // namespace oculant

#include "OculantPlatform/Foundation/UserDataFolder.h"

#include <cstdlib>
#include <pwd.h>
#include <unistd.h>

namespace oculant {

std::optional<std::filesystem::path> homeDirectory() {
    if (const char* home = std::getenv("HOME"); home && *home == '/')
        return std::filesystem::path(home);
    if (const passwd* entry = ::getpwuid(::getuid()); entry && entry->pw_dir && *entry->pw_dir == '/')
        return std::filesystem::path(entry->pw_dir);
    return std::nullopt;
}

std::optional<std::filesystem::path> userDataFolder() {
    if (const char* value = std::getenv("XDG_DATA_HOME"); value && *value == '/')
        return std::filesystem::path(value);
    if (const auto home = homeDirectory())
        return *home / ".local" / "share";
    return std::nullopt;
}

} // namespace oculant

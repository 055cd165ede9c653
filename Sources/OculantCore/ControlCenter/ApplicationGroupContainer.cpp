#include "OculantCore/ControlCenter/ApplicationGroupContainer.h"

#include "OculantPlatform/Simulation/SimulatedMac.h"

#include <cstdlib>
#include <pwd.h>
#include <unistd.h>

namespace oculant {

namespace {

std::optional<std::filesystem::path> homeDirectory() {
    if (const char* home = std::getenv("HOME"); home && *home == '/')
        return std::filesystem::path(home);
    if (const passwd* entry = ::getpwuid(::getuid()); entry && entry->pw_dir && *entry->pw_dir == '/')
        return std::filesystem::path(entry->pw_dir);
    return std::nullopt;
}

// The per-user data folder; a relative XDG_DATA_HOME is ignored, as the base-directory rules say.
std::optional<std::filesystem::path> dataHome() {
    if (const char* value = std::getenv("XDG_DATA_HOME"); value && *value == '/')
        return std::filesystem::path(value);
    if (const auto home = homeDirectory())
        return *home / ".local" / "share";
    return std::nullopt;
}

bool isPlainComponent(std::string_view name) {
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string_view::npos &&
           name.find('\0') == std::string_view::npos;
}

} // namespace

std::optional<std::filesystem::path> applicationGroupContainer(std::string_view groupIdentifier) {
    if (!isPlainComponent(groupIdentifier))
        return std::nullopt;
    if (const auto root = simulatedMacRoot())
        return *root / "group-containers" / std::string(groupIdentifier);
    if (const auto base = dataHome())
        return (*base / "oculant" / "group-containers" / std::string(groupIdentifier)).lexically_normal();
    return std::nullopt;
}

} // namespace oculant

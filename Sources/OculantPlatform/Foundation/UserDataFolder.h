#pragma once

#include "OculantPlatform/Foundation/UserEnvironment.h"

#include <filesystem>
#include <optional>

namespace oculant {

// The user's home folder: the environment's HOME when it is absolute, else the account's entry;
// nothing without one.
std::optional<std::filesystem::path> homeDirectory(const UserEnvironment& environment);

// The user's data folder: the environment's XDG_DATA_HOME when it is absolute (a relative one is
// ignored, as the base-directory rules say), else ~/.local/share; nothing without a home directory.
std::optional<std::filesystem::path> userDataFolder(const UserEnvironment& environment);

} // namespace oculant

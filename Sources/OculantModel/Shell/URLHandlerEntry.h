#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace oculant {

// The desktop entry that makes the application the handler of "oculant:" links:
// "com.tarnquill.oculant.desktop" in $XDG_DATA_HOME/applications (default
// ~/.local/share/applications), starting the application with the links as its arguments.
namespace URLHandlerEntry {

// The entry's location for this user; nothing without a data folder.
std::optional<std::filesystem::path> defaultPath();
// The entry's text; throws as DesktopEntry::exec.
std::string text(const std::filesystem::path& program);
// Writes the entry (atomically, creating its folder); throws std::exception with the reason.
void install(const std::filesystem::path& entry, const std::filesystem::path& program);

} // namespace URLHandlerEntry

} // namespace oculant

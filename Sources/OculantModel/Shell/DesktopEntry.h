#pragma once

#include <filesystem>
#include <string>

namespace oculant::DesktopEntry {

// The file name of the application's desktop entries (autostart and link handler).
inline constexpr const char* name = "com.tarnquill.oculant.desktop";

// The Exec= value that starts `program`: the session reads it as a command line, so the path is
// one argument in double quotes, with '"', '`', '$' and '\' escaped by a backslash, then the
// string value's own escape of every backslash, and '%' doubled so that no field code is read
// into the path. A path with a line break cannot be written and throws std::runtime_error.
std::string exec(const std::filesystem::path& program);

} // namespace oculant::DesktopEntry

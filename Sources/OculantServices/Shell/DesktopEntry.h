#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace oculant::DesktopEntry {

// The file name of the application's desktop entries (autostart and link handler).
inline constexpr const char* name = "com.tarnquill.oculant.desktop";

// One argument of an Exec= value: the session reads the value as a command line, so the
// argument is put in double quotes, with '"', '`', '$' and '\' escaped by a backslash, then the
// string value's own escape of every backslash, and '%' doubled so that no field code is read
// into it. An argument with a line break cannot be written and throws std::runtime_error.
std::string argument(std::string_view text);

// The Exec= value that starts `program`: its path as one argument. A path with a line break
// throws std::runtime_error.
std::string exec(const std::filesystem::path& program);

// A string value (Name=, ...): backslashes, line breaks, tabs and carriage returns escaped, and
// a leading space kept as "\s".
std::string value(std::string_view text);

} // namespace oculant::DesktopEntry

#pragma once

#include "OculantControl/Agents/AgentHookTool.h"

#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace oculant {

// The steps both installers take on a file of an agent tool: a bounded read, a private backup
// that never replaces anything, and a replacement that first makes sure nobody changed the file
// since it was read (the tools take no lock we could share).
namespace AgentFileEditing {

// The largest agent file read; settings files and the adapter are a few kilobytes.
inline constexpr std::size_t readLimit = 4 * 1024 * 1024;

// The bytes of `file`, nothing when there is none. A final symbolic link is not followed: pass a
// path with links resolved. Throws FileError for anything that is not a regular file, is larger
// than readLimit or cannot be read.
std::optional<std::string> read(const std::filesystem::path& file);

// The path of the command-line tool as it may enter a shell command or a script: absolute,
// well-formed UTF-8, no NUL. Throws InputError "The command line tool isn't available in this
// copy of Oculant." otherwise.
std::string checkedExecutablePath(const std::filesystem::path& executable);

// Saves `bytes` as "<prefix>-<UUID>.backup" in `folder` (a new file, 0600, never over an
// existing one) and returns its path. Throws FileError.
std::filesystem::path backup(const std::filesystem::path& folder, std::string_view prefix, std::string_view bytes);

// Throws InputError "<title> settings changed while Oculant was editing them. Try again." when
// the bytes of `file` (read as `read` does) are no longer `expected` (nothing: no file).
// `beforeCheck`, when set, runs first: tests slip a change in there.
void requireUnchanged(const std::filesystem::path& file, const std::optional<std::string>& expected,
                      AgentHookTool tool, const std::function<void()>& beforeCheck);

// Writes `data` atomically over `file` (mode 0600), checking with `requireUnchanged` just before
// the rename; a refused check leaves the file as it is and removes the temporary one. The folder
// of `file` must exist: no folder is created here (FileError otherwise).
void replace(const std::filesystem::path& file, std::string_view data, const std::optional<std::string>& expected,
             AgentHookTool tool, const std::function<void()>& beforeCheck);

// `path` with every symbolic link resolved as far as it exists; unchanged when it cannot be
// examined.
std::filesystem::path resolvingLinks(const std::filesystem::path& path);

// Where a write to `path` lands: `path` resolved as `resolvingLinks` does, and a final link that
// names nothing (yet) resolved too, to the file it would create, through a chain of links if need
// be. Only reads links. Throws FileError (ELOOP) for a chain of links that does not end.
std::filesystem::path writeTarget(const std::filesystem::path& path);

} // namespace AgentFileEditing

} // namespace oculant

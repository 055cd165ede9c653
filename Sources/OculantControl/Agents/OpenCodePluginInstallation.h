#pragma once

#include "OculantControl/Agents/AgentHookInstallation.h"

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

namespace oculant {

// OpenCode's adapter plugin (~/.config/opencode/plugins/oculant.js): a small module of ours that
// turns OpenCode's session events into hook invocations of the command-line tool. Judges the file
// by its bytes, writes and deletes it, never touches a plugin that lacks our marker line, and
// saves every file it replaces or deletes as "oculant-plugin-<UUID>.backup" beside it. Keeps no
// state. The settings window's hook panel drives it; until it exists, tests do.
class OpenCodePluginInstallation {
public:
    using Health = AgentHookInstallation::Health;

    // The first line of every adapter we write, and the sign that a file is ours.
    static constexpr std::string_view marker = "// Oculant agent adapter v1\n";

    // Both paths are stored as given; `file` may be a symbolic link.
    OpenCodePluginInstallation(std::filesystem::path file, std::filesystem::path executable);

    const std::filesystem::path& file() const { return m_file; }
    const std::filesystem::path& executable() const { return m_executable; }

    // Missing without a file (a link to a missing file included); installed when its bytes are
    // exactly `content()`; else drifted.
    // Throws FileError for a file that cannot be read and what `content()` throws.
    Health health() const;
    // Writes the adapter (to the link's target when `file` is a link, creating the target when
    // it is missing but not its folder). Refuses a file without the marker: "A different plugin
    // already uses this path. It wasn't changed."
    void install() const;
    // Deletes `file` itself (a link, not its target; a link to a missing file is left alone).
    // Refuses a file without the marker: "This file isn't Oculant's plugin. It wasn't removed."
    void remove() const;

    // The adapter's bytes; only the executable's path varies, as a JavaScript string literal.
    // Throws InputError when the path cannot stand in it (not absolute, not UTF-8, NUL).
    std::string content() const;

    // Runs just before the file is checked for changes made since it was read and replaced or
    // deleted.
    void setBeforeReplace(std::function<void()> beforeReplace) { m_beforeReplace = std::move(beforeReplace); }

private:
    void backup(std::string_view data) const;

    std::filesystem::path m_file;
    std::filesystem::path m_executable;
    std::function<void()> m_beforeReplace;
};

} // namespace oculant

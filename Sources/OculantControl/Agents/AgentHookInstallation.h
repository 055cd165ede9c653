#pragma once

#include "OculantControl/Agents/AgentHookTool.h"
#include "OculantPlatform/Foundation/JSON.h"

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace oculant {

// This system's hook handlers in the settings file of Claude Code (~/.claude/settings.json) or
// Codex (~/.codex/hooks.json): one handler per hook event of the tool, each running the bundled
// command-line tool in hook mode. Judges, installs or repairs, and removes them; every other
// setting and hook in the file is kept, and each rewrite of an existing file first saves its
// bytes as "oculant-settings-<UUID>.backup" beside it. Keeps no state: every call reads the
// file again. The settings window's hook panels drive it; until they exist, tests do.
class AgentHookInstallation {
public:
    enum class Health { missing, installed, drifted };

    // The handlers' time-out for `event` of `tool`, in seconds.
    static int timeout(AgentHookTool tool, std::string_view event);

    // `settingsURL` is stored with symbolic links resolved, so a linked settings file is edited,
    // backed up and given its mode at its real place; `executable` is stored as given.
    AgentHookInstallation(std::filesystem::path settingsURL, std::filesystem::path executable, AgentHookTool tool);

    const std::filesystem::path& settingsURL() const { return m_settingsURL; }
    const std::filesystem::path& executable() const { return m_executable; }
    AgentHookTool tool() const { return m_tool; }

    // Missing when no handler of ours is in the file; installed when exactly the tool's handlers
    // for the current executable are there (and, for Claude Code, hooks are not all disabled);
    // drifted otherwise. Throws what reading throws (below).
    Health health() const;
    // Nothing when installed; else strips every handler of ours and appends a fresh set.
    void install() const;
    // Strips every handler of ours; writes nothing when that changes nothing.
    void remove() const;

    // exec '<executable>' agent <tool>-hook --pid "$PPID", each single quote of the path written
    // as '"'"'. Throws InputError when the path cannot stand in it (not absolute, not UTF-8, NUL).
    std::string hookCommand() const;

    // Runs just before the file is checked for changes made since it was read and replaced.
    void setBeforeReplace(std::function<void()> beforeReplace) { m_beforeReplace = std::move(beforeReplace); }

private:
    // The file's bytes (nothing: no file) and its top-level object.
    struct Contents;

    // An empty file, or one of JSON whitespace only, reads as an empty object. Throws FileError
    // (unreadable, not a regular file, over 4 MiB), JSONDecodeError (not JSON) and InputError
    // (the structural messages).
    Contents read() const;
    bool owns(const JSON& handler) const;
    void change(bool install) const;

    std::filesystem::path m_settingsURL;
    std::filesystem::path m_executable;
    AgentHookTool m_tool;
    std::function<void()> m_beforeReplace;
};

// "missing", "installed", "drifted".
std::string_view rawValue(AgentHookInstallation::Health health);

} // namespace oculant

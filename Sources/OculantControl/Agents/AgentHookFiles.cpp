/*
 * Maps each agent tool to the file under a home folder that holds its hooks, and finds the
 * command-line tool inside the application bundle that a given executable runs from.
 */
#include "OculantControl/Agents/AgentHookFiles.h"

#include "OculantPlatform/Processes/ApplicationBundle.h"

namespace oculant {

namespace {

std::optional<std::filesystem::path> commandLineTool(const std::optional<ApplicationBundle>& bundle) {
    if (!bundle)
        return std::nullopt;
    return bundle->contents() / "MacOS" / "oculant";
}

} // namespace

std::filesystem::path agentHookFile(AgentHookTool tool, const std::filesystem::path& home) {
    switch (tool) {
    case AgentHookTool::claude:
        return home / ".claude" / "settings.json";
    case AgentHookTool::codex:
        return home / ".codex" / "hooks.json";
    case AgentHookTool::opencode:
        return home / ".config" / "opencode" / "plugins" / "oculant.js";
    }
    // Reached only for a value outside the enumeration; it falls back to the Claude Code file.
    return home / ".claude" / "settings.json";
}

std::optional<std::filesystem::path> bundledCommandLineTool(const std::filesystem::path& executable) {
    return commandLineTool(ApplicationBundle::containing(executable));
}

} // namespace oculant

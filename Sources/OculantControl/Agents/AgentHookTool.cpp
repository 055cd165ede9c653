/*
 * Gives each agent tool its raw value, display title and hook subcommand name, and turns a raw
 * value back into a tool by trying each tool in allAgentHookTools.
 */
#include "OculantControl/Agents/AgentHookTool.h"

namespace oculant {

std::string_view rawValue(AgentHookTool tool) {
    switch (tool) {
    case AgentHookTool::claude:
        return "claude";
    case AgentHookTool::codex:
        return "codex";
    case AgentHookTool::opencode:
        return "opencode";
    }
    // Fallback for a value outside the enumeration, matching title's fallback to Claude Code.
    return "claude";
}

std::string_view title(AgentHookTool tool) {
    switch (tool) {
    case AgentHookTool::claude:
        return "Claude Code";
    case AgentHookTool::codex:
        return "Codex";
    case AgentHookTool::opencode:
        return "OpenCode";
    }
    return "Claude Code";
}

std::string commandName(AgentHookTool tool) {
    return std::string(rawValue(tool)) + "-hook";
}

std::optional<AgentHookTool> agentHookToolFrom(std::string_view text) {
    for (const auto tool : allAgentHookTools)
        if (rawValue(tool) == text)
            return tool;
    return std::nullopt;
}

} // namespace oculant

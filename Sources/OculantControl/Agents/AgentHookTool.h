#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace oculant {

// The coding agents whose hooks run the tool; the raw value is also the agent name of every
// command a hook produces.
enum class AgentHookTool { claude, codex, opencode };

inline constexpr std::array<AgentHookTool, 3> allAgentHookTools{AgentHookTool::claude, AgentHookTool::codex,
                                                               AgentHookTool::opencode};

std::string_view rawValue(AgentHookTool tool);
// "Claude Code", "Codex", "OpenCode".
std::string_view title(AgentHookTool tool);
// The raw value followed by "-hook": the second word of "oculant agent <tool>-hook".
std::string commandName(AgentHookTool tool);
// Nothing for an unknown raw value.
std::optional<AgentHookTool> agentHookToolFrom(std::string_view rawValue);

} // namespace oculant

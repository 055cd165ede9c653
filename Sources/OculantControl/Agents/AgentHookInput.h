#pragma once

#include "OculantControl/Agents/AgentCommand.h"
#include "OculantControl/Agents/AgentHookTool.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace oculant {

// Turns the JSON an agent tool writes to its hook's standard input into an agent command.
namespace AgentHookInput {

// The largest input accepted (1 MiB; exactly this many bytes are read).
inline constexpr std::size_t limit = 1'048'576;

// The hook events each tool is sent, in the order the installer registers them.
std::vector<std::string> events(AgentHookTool tool);

// "session_id" becomes the run and "hook_event_name" decides the verb: "UserPromptSubmit" begins
// and "PreToolUse" renews (both carrying `pid`), every other event of the tool's list ends.
// Throws InputError ("Invalid <title> hook input.", or the run-identifier message) and
// JSONDecodeError for text that is not a JSON object or array.
AgentCommand command(std::string_view data, std::int32_t pid, AgentHookTool tool);

} // namespace AgentHookInput

// The same conversion for Claude Code.
namespace ClaudeHookInput {
AgentCommand command(std::string_view data, std::int32_t pid);
} // namespace ClaudeHookInput

} // namespace oculant

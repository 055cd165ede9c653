#pragma once

#include "OculantControl/Agents/AgentCommand.h"
#include "OculantControl/Agents/AgentHookTool.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace oculant {

// Turns the JSON an agent tool writes to its hook's standard input into an agent command.
namespace AgentHookInput {

// The largest input accepted (1 MiB; exactly this many bytes are read).
inline constexpr std::size_t limit = 1'048'576;

// How long a hook waits for the end of its input, in all. The agent tools write one small event
// at once and close the pipe; an input still open after this long is dropped, so a writer that
// never stops or never closes cannot keep the hook running. Well inside the shortest time-out an
// agent tool gives a hook (3 s), so the hook's request still has time.
inline constexpr std::chrono::milliseconds readDeadline{2000};

// A hook's input, read from `descriptor` (its standard input) for at most `deadline` in all:
// the bytes once the input has ended; as soon as more than `limit` bytes have arrived, the first
// limit + 1 of them without reading on (too large: `command` refuses them); nothing when the
// input has not ended by the deadline or cannot be read.
std::optional<std::string> read(int descriptor, std::chrono::milliseconds deadline = readDeadline);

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

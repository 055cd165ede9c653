#include "OculantControl/Agents/AgentHookInput.h"

#include "OculantControl/Protocol/InputError.h"
#include "OculantPlatform/Foundation/JSONValue.h"

#include <algorithm>
#include <cerrno>
#include <string>
#include <vector>
#include <poll.h>
#include <unistd.h>

namespace oculant {

namespace AgentHookInput {

std::vector<std::string> events(AgentHookTool tool) {
    if (tool == AgentHookTool::codex)
        return {"UserPromptSubmit", "PreToolUse", "Stop", "Interrupt", "SessionEnd"};
    return {"UserPromptSubmit", "PreToolUse", "Stop", "StopFailure", "SessionEnd"};
}

std::optional<std::string> read(int descriptor, std::chrono::milliseconds deadline) {
    if (descriptor < 0)
        return std::nullopt; // poll would wait out the deadline on it
    using Clock = std::chrono::steady_clock;
    const auto until = Clock::now() + deadline;
    // Gathered as bytes and made text at the end (GCC 12 takes a growing short string's appends
    // for writes past its inline buffer).
    std::vector<char> data;
    char chunk[64 * 1024];
    // Waits with poll and reads only what it reported, so no read outlasts the deadline; a
    // descriptor in non-blocking mode is read the same way.
    while (data.size() <= limit) {
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(until - Clock::now());
        if (left.count() <= 0)
            return std::nullopt;
        pollfd readable{descriptor, POLLIN, 0};
        const int ready =
            ::poll(&readable, 1, static_cast<int>(std::min<std::int64_t>(left.count(), 60'000)));
        if (ready < 0 && errno != EINTR)
            return std::nullopt;
        if (ready <= 0)
            continue; // the deadline is checked again above
        const std::size_t wanted = std::min(sizeof chunk, limit + 1 - data.size());
        const ssize_t count = ::read(descriptor, chunk, wanted);
        if (count == 0)
            return std::string(data.begin(), data.end());
        if (count < 0) {
            if (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)
                continue;
            return std::nullopt;
        }
        data.insert(data.end(), chunk, chunk + count);
    }
    return std::string(data.begin(), data.end()); // one byte over the limit: refused, and nothing more is read
}

AgentCommand command(std::string_view data, std::int32_t pid, AgentHookTool tool) {
    const InputError invalid("Invalid " + std::string(title(tool)) + " hook input.");
    if (data.size() > limit)
        throw invalid;
    const JSON value = parseJSON(data);
    // The reader takes an object or an array at the top, like the agent tools' own readers.
    if (!value.is_object() && !value.is_array())
        throw JSONDecodeError("The hook input is not a JSON object or array.");
    if (!value.is_object())
        throw invalid;
    const auto session = value.find("session_id");
    const auto event = value.find("hook_event_name");
    if (session == value.end() || !session->is_string() || event == value.end() || !event->is_string())
        throw invalid;
    const auto name = event->get<std::string>();
    const auto known = events(tool);
    if (std::find(known.begin(), known.end(), name) == known.end())
        throw invalid;

    AgentCommand command;
    command.verb = name == "UserPromptSubmit" ? AgentCommand::Verb::begin
                   : name == "PreToolUse"     ? AgentCommand::Verb::renew
                                              : AgentCommand::Verb::end;
    command.agent = std::string(rawValue(tool));
    command.run = session->get<std::string>();
    AgentCommand::validate(command.agent, command.run);
    command.json = false;
    if (command.verb != AgentCommand::Verb::end)
        command.pid = pid;
    command.decidedByHook = true;
    return command;
}

} // namespace AgentHookInput

namespace ClaudeHookInput {
AgentCommand command(std::string_view data, std::int32_t pid) {
    return AgentHookInput::command(data, pid, AgentHookTool::claude);
}
} // namespace ClaudeHookInput

} // namespace oculant

#include "OculantControl/Agents/AgentHookInput.h"

#include "OculantControl/Protocol/InputError.h"
#include "OculantPlatform/Foundation/JSONValue.h"

#include <algorithm>

namespace oculant {

namespace AgentHookInput {

std::vector<std::string> events(AgentHookTool tool) {
    if (tool == AgentHookTool::codex)
        return {"UserPromptSubmit", "PreToolUse", "Stop", "Interrupt", "SessionEnd"};
    return {"UserPromptSubmit", "PreToolUse", "Stop", "StopFailure", "SessionEnd"};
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

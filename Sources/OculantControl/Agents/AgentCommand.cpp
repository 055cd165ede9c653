/*
 * Parses and validates the `agent` subcommand. The verb comes from the second argument, then
 * options are read from the third on, each allowed once. A --pid value is checked against `pids`
 * as soon as it is met, while the agent and run names are checked only after the loop. So a bad
 * pid is reported before a bad name.
 */
#include "OculantControl/Agents/AgentCommand.h"

#include "OculantControl/Protocol/InputError.h"
#include "OculantPlatform/Foundation/Decimal.h"

#include <cstdint>

namespace oculant {

namespace {

constexpr const char* numericPID = "--pid must be the numeric ID of your agent process.";
constexpr const char* ownedPID = "--pid must be a running process you own.";
constexpr const char* badAgent = "--agent must be 1-32 letters, digits, hyphens or underscores.";
constexpr const char* badRun = "--run must be 1-64 letters, digits, hyphens or underscores.";

// Marked noreturn so the option loop's branches need no step after the call.
[[noreturn]] void unknownOrRepeated(std::string_view option) {
    throw InputError("Unknown or repeated option: " + std::string(option));
}

bool isNameByte(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
}

// A name that begins like an option ("--run") is none: in "--agent --run --run x" the value
// after --agent is a forgotten one, not an agent called "--run".
bool isName(std::string_view text, std::size_t limit) {
    if (text.empty() || text.size() > limit || text.starts_with("--"))
        return false;
    for (char c : text)
        if (!isNameByte(c))
            return false;
    return true;
}

} // namespace

std::string_view rawValue(AgentCommand::Verb verb) {
    switch (verb) {
    case AgentCommand::Verb::begin:
        return "begin";
    case AgentCommand::Verb::renew:
        return "renew";
    case AgentCommand::Verb::end:
        return "end";
    }
    // Reached only for a value outside the enum, which then reads as begin.
    return "begin";
}

std::optional<AgentCommand::Verb> agentVerbFrom(std::string_view text) {
    // Matching goes through rawValue, so parsing and printing share one spelling; the match is
    // exact and case-sensitive.
    for (const auto verb : {AgentCommand::Verb::begin, AgentCommand::Verb::renew, AgentCommand::Verb::end})
        if (rawValue(verb) == text)
            return verb;
    return std::nullopt;
}

AgentCommand AgentCommand::parse(const std::vector<std::string>& arguments, const AgentPIDs& pids) {
    // At least "agent", a verb and one more token: ["agent", "begin"] throws the usage text.
    if (arguments.size() < 3)
        throw InputError(std::string(usage));
    const auto verb = agentVerbFrom(arguments[1]);
    if (!verb)
        throw InputError(std::string(usage));

    AgentCommand command;
    command.verb = *verb;
    std::optional<std::string> agent;
    std::optional<std::string> run;
    for (std::size_t i = 2; i < arguments.size();) {
        const std::string& option = arguments[i];
        const bool hasValue = i + 1 < arguments.size();
        if (option == "--json") {
            if (command.json)
                unknownOrRepeated(option);
            command.json = true;
            i += 1;
        } else if (option == "--pid") {
            // --pid on renew or end, a second --pid, or a trailing one without a value all get the
            // same unknown-or-repeated message.
            if (command.verb != Verb::begin || command.pid || !hasValue)
                unknownOrRepeated(option);
            command.pid = validate(arguments[i + 1], pids);
            i += 2;
        } else if (option == "--agent" || option == "--run") {
            if (!hasValue)
                throw InputError("Missing value for " + option + ".");
            auto& slot = option == "--agent" ? agent : run;
            if (slot)
                unknownOrRepeated(option);
            // The value is taken even if it looks like an option: in "--agent --run --run x" agent
            // becomes "--run" and run "x", and the name check after the loop rejects the agent.
            slot = arguments[i + 1];
            i += 2;
        } else {
            unknownOrRepeated(option);
        }
    }
    // A missing name reports the usage text, not which option is missing.
    if (!agent || !run)
        throw InputError(std::string(usage));
    validate(*agent, *run);
    command.agent = *agent;
    command.run = *run;
    // A command parsed from arguments never counts as decided by a hook.
    command.decidedByHook = false;
    return command;
}

std::int32_t AgentCommand::validate(std::string_view text, const AgentPIDs& pids) {
    // At most ten ASCII digits, from 2 to the largest 32-bit value.
    const auto parsed = text.size() <= 10 ? Decimal::parse<std::int32_t>(text) : std::nullopt;
    if (!parsed || *parsed < 2)
        throw InputError(numericPID);
    const std::int32_t pid = *parsed;
    // A missing owner or uid callback, an unknown process, or one owned by another user all give
    // the same message.
    const auto owner = pids.owner ? pids.owner(pid) : std::nullopt;
    if (!owner || !pids.uid || *owner != pids.uid())
        throw InputError(ownedPID);
    return pid;
}

void AgentCommand::validate(std::string_view agent, std::string_view run) {
    // The agent is checked first, so when both names are bad only the agent error is reported.
    if (!isName(agent, 32))
        throw InputError(badAgent);
    if (!isName(run, 64))
        throw InputError(badRun);
}

} // namespace oculant

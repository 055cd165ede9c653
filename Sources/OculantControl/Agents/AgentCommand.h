#pragma once

#include "OculantControl/Agents/AgentPIDs.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace oculant {

// One coding-agent command: begin, renew or end the lease hold of one agent run.
struct AgentCommand {
    enum class Verb { begin, renew, end };

    Verb verb = Verb::begin;
    std::string agent; // 1 to 32 bytes of A-Z, a-z, 0-9, "-", "_", not beginning with "--"
    std::string run;   // 1 to 64 bytes of the same characters, not beginning with "--"
    bool json = false;
    std::optional<std::int32_t> pid = std::nullopt; // the agent's process
    bool decidedByHook = false;                     // made from an agent tool's hook input

    static constexpr std::string_view usage =
        "Use oculant agent begin|renew|end --agent NAME --run ID [--pid N] [--json]; --pid is for begin.";

    // Parses "agent begin|renew|end --agent NAME --run ID [--pid N] [--json]" (the whole list,
    // "agent" included). "--pid" is for begin only and is checked against `pids` where it
    // stands. Throws InputError.
    static AgentCommand parse(const std::vector<std::string>& arguments, const AgentPIDs& pids);

    // A "--pid" text: 1 to 10 decimal digits, a 32-bit value of at least 2, a running process
    // of the calling user. Throws InputError.
    static std::int32_t validate(std::string_view pid, const AgentPIDs& pids);
    // The agent name first, then the run identifier; a name that begins like an option ("--")
    // fails as one with a wrong character would. Throws InputError.
    static void validate(std::string_view agent, std::string_view run);

    friend bool operator==(const AgentCommand&, const AgentCommand&) = default;
};

std::string_view rawValue(AgentCommand::Verb verb);
// Nothing for a text that names no verb.
std::optional<AgentCommand::Verb> agentVerbFrom(std::string_view rawValue);

} // namespace oculant

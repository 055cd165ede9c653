#pragma once

#include "OculantControl/Agents/AgentCommand.h"
#include "OculantControl/Protocol/ControlRequest.h"
#include "OculantCore/Time/Calendar.h"
#include "OculantPlatform/Foundation/Date.h"

#include <optional>
#include <string>
#include <vector>

namespace oculant {

// The parsed command line of the `oculant` tool. Exactly one form is set: help, the package
// check, an agent command, or a control request (with `json`, `assertions` and, for run, the
// command); every other field keeps its default.
struct CLIInput {
    std::optional<ControlRequest> request = std::nullopt;
    std::vector<std::string> command; // for run: the command and its arguments after "--"
    bool json = false;
    bool assertions = false; // status --assertions
    bool help = false;
    bool packageCheck = false;
    std::optional<AgentCommand> agent = std::nullopt; // carries its own json flag

    // Parses the arguments after the program path with the current date `now`, the user's
    // calendar and the process probes (`AgentPIDs::system()` for the live ones). Throws
    // InputError, the duration readers' WakeError and the agent parser's errors: the first
    // problem found.
    static CLIInput parse(const std::vector<std::string>& arguments, Date now, const Calendar& calendar,
                          const AgentPIDs& pids);

    friend bool operator==(const CLIInput&, const CLIInput&) = default;
};

} // namespace oculant

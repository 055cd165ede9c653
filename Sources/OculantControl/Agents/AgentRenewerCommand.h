#pragma once

#include <string>
#include <vector>

namespace oculant {

// The hidden command line of the detached agent renewer:
// "agent _renew --agent NAME --run ID --pid N".
namespace AgentRenewerCommand {

// True when the arguments (without the program path) begin with "agent", "_renew".
inline bool matches(const std::vector<std::string>& arguments) {
    return arguments.size() >= 2 && arguments[0] == "agent" && arguments[1] == "_renew";
}

} // namespace AgentRenewerCommand

} // namespace oculant

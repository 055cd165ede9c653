#pragma once

#include "OculantControl/Agents/AgentLifecycle.h"
#include "OculantControl/Socket/SocketEndpoint.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace oculant {

// The hidden command line of the detached agent renewer:
// "agent _renew --agent NAME --run ID --pid N".
namespace AgentRenewerCommand {

inline constexpr std::string_view verb = "_renew";

// True when the arguments (without the program path) begin with "agent", "_renew".
inline bool matches(const std::vector<std::string>& arguments) {
    return arguments.size() >= 2 && arguments[0] == "agent" && arguments[1] == verb;
}

// Exactly "agent", "_renew", "--agent", agent, "--run", run, "--pid", pid in decimal.
std::vector<std::string> arguments(const std::string& agent, const std::string& run, std::int32_t pid);

struct Parsed {
    std::string agent;
    std::string run;
    std::int32_t pid = 0;

    friend bool operator==(const Parsed&, const Parsed&) = default;
};

// Exactly eight arguments: "agent", "_renew" and the three option/value pairs in any order, each
// once; the pid a 32-bit decimal of at least 2; valid names. Throws InputError ("Invalid
// renewer." or the name checks' own messages).
Parsed parse(const std::vector<std::string>& arguments);

// The whole renewer process: 1 for arguments that are not the renewer's form (nothing printed,
// nothing contacted), else 0 once the renewer stops, whatever the reason. Without a transport it
// sends over the endpoint's socket and never starts the application.
int run(const std::vector<std::string>& arguments, const SocketEndpoint& endpoint,
        AgentLifecycle::Transport transport = {});

} // namespace AgentRenewerCommand

} // namespace oculant

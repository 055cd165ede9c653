/*
 * Builds, parses and runs the detached renewer's command line. `arguments` produces exactly the
 * form `parse` accepts. `run` parses it, then builds a lifecycle with no renewer spawner and gives
 * it to an AgentRenewer with the live clock, process probes, timer ticker and exit notices. It
 * then blocks until the renewer stops.
 */
#include "OculantControl/Agents/AgentRenewerCommand.h"

#include "OculantControl/Agents/AgentRenewer.h"
#include "OculantControl/Protocol/InputError.h"
#include "OculantControl/Socket/LocalSocketClient.h"
#include "OculantPlatform/Foundation/Decimal.h"
#include "OculantPlatform/Processes/ProcessExit.h"
#include "OculantPlatform/Processes/TimerTicker.h"

#include <map>

namespace oculant::AgentRenewerCommand {

namespace {
constexpr const char* invalid = "Invalid renewer.";
}

std::vector<std::string> arguments(const std::string& agent, const std::string& run, std::int32_t pid) {
    return {"agent", std::string(verb), "--agent", agent, "--run", run, "--pid", std::to_string(pid)};
}

Parsed parse(const std::vector<std::string>& arguments) {
    // The size check comes first, so the loop below can always read arguments[i + 1]; eight means
    // "agent", "_renew" and three option/value pairs.
    if (arguments.size() != 8 || !matches(arguments))
        throw InputError(invalid);
    std::map<std::string, std::string> options;
    // A repeated option fails the emplace and is refused; with three pairs and all three names
    // required below, no unknown option can pass.
    for (std::size_t i = 2; i < arguments.size(); i += 2)
        if (!options.emplace(arguments[i], arguments[i + 1]).second)
            throw InputError(invalid);
    const auto agent = options.find("--agent");
    const auto run = options.find("--run");
    const auto pidText = options.find("--pid");
    if (agent == options.end() || run == options.end() || pidText == options.end())
        throw InputError(invalid);
    // The parser accepts a sign, so "-5" gets through parsing and is refused by the check below,
    // just as 0 and 1 are.
    const auto pid = Decimal::parse<std::int32_t>(pidText->second, Decimal::Sign::plusOrMinus);
    if (!pid || *pid < 2)
        throw InputError(invalid);
    AgentCommand::validate(agent->second, run->second);
    return Parsed{agent->second, run->second, *pid};
}

int run(const std::vector<std::string>& arguments, const SocketEndpoint& endpoint,
        AgentLifecycle::Transport transport) {
    Parsed parsed;
    try {
        // Any parse failure, including the name checks, ends in 1 before a transport or socket is
        // used.
        parsed = parse(arguments);
    } catch (const std::exception&) {
        return 1;
    }
    if (!transport)
        transport = [endpoint](const ControlRequest& request) { return LocalSocketClient::send(request, endpoint); };
    // Without a spawner: a renewer never starts another renewer.
    const AgentLifecycle lifecycle(endpoint.stateDirectory, AgentPIDs::system(), {}, std::move(transport));
    const AgentRenewer renewer(parsed.agent, parsed.run, parsed.pid, lifecycle, AgentPIDs::system(), Date::systemNow,
                               AgentRenewer::interval, timerTicker, ProcessExit::registerExit);
    // The exit reason is dropped: every stop returns 0.
    renewer.run();
    return 0;
}

} // namespace oculant::AgentRenewerCommand

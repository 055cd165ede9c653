#include "OculantCLI/OculantCommand.h"

#include "OculantCLI/ExitStatus.h"
#include "OculantControl/Agents/AgentHookInput.h"
#include "OculantControl/Agents/AgentLifecycle.h"
#include "OculantControl/Agents/AgentRenewerSpawner.h"
#include "OculantControl/Protocol/AppConnectionUnavailable.h"
#include "OculantControl/Protocol/WireJSON.h"
#include "OculantPlatform/Foundation/Decimal.h"

#include <istream>

namespace oculant {

namespace {

constexpr const char* done = "Done.";

// Whether a command may start the application when none answers: never to end a hold, and a
// hook only to begin one (its renewals follow activity the application already knows).
bool mayStartApplication(const AgentCommand& command) {
    return command.verb == AgentCommand::Verb::begin ||
           (command.verb == AgentCommand::Verb::renew && !command.decidedByHook);
}

} // namespace

int OculantCommand::runAgent(const AgentCommand& command) const {
    RenewerSpawner spawner = m_renewerSpawner;
    if (!spawner)
        spawner = [executable = ownExecutable()](const AgentCommand& run, std::int32_t pid) {
            return AgentRenewerSpawner::spawn(executable, run.agent, run.run, pid);
        };
    bool started = false; // the application is started at most once per invocation
    auto transport = [&](const ControlRequest& request) {
        try {
            return ask(request, m_endpoint);
        } catch (const AppConnectionUnavailable&) {
            if (started || !mayStartApplication(command))
                throw;
            started = true;
            launchApp(m_endpoint);
            return ask(request, m_endpoint);
        }
    };
    const AgentLifecycle lifecycle(m_endpoint.stateDirectory, AgentPIDs::system(), spawner, transport);
    const ControlResponse reply = lifecycle.run(command, Date::systemNow());

    if (command.decidedByHook)
        return code(ExitStatus::success);
    if (!reply.ok)
        return refused(reply, command.json);
    if (command.json)
        print(WireJSON::encode(reply) + "\n");
    else
        print((reply.id ? reply.id->string() : reply.message.value_or(done)) + "\n");
    return code(ExitStatus::success);
}

std::string OculantCommand::readHookInput(std::istream& in) {
    std::string data(hookInputLimit + 1, '\0');
    in.read(data.data(), static_cast<std::streamsize>(data.size()));
    data.resize(static_cast<std::size_t>(in.gcount()));
    return data;
}

// A coding agent's hook: never prints and always ends with 0, so that the agent never fails
// because of the tool.
int OculantCommand::hookForm(const std::vector<std::string>& arguments, AgentHookTool tool) const {
    if (arguments.size() != 4 || arguments[2] != "--pid")
        return code(ExitStatus::success);
    // An input that never ends (a writer that keeps writing or never closes) is given up at the
    // limit or the deadline: the hook then does nothing.
    const int descriptor = m_streams.inDescriptor;
    const std::optional<std::string> input = descriptor >= 0
                                                 ? AgentHookInput::read(descriptor, m_timing.hookInputWait)
                                                 : readHookInput(m_streams.in);
    const auto pid = Decimal::parse<std::int32_t>(arguments[3], Decimal::Sign::plusOrMinus);
    if (!input || !pid)
        return code(ExitStatus::success);
    try {
        const AgentCommand command = AgentHookInput::command(*input, *pid, tool);
        // The agent must be a running process of this user before anything is begun or renewed
        // for it; an end needs no live process.
        if (command.verb != AgentCommand::Verb::end)
            AgentCommand::validate(arguments[3], AgentPIDs::system());
        runAgent(command);
    } catch (...) {
        // Unusable input, a refused pid, an unreachable application: the agent is not told.
    }
    return code(ExitStatus::success);
}

} // namespace oculant

#include "OculantControl/Agents/AgentRenewerSpawner.h"

#include "OculantControl/Agents/AgentRenewerCommand.h"
#include "OculantPlatform/Processes/Spawn.h"

#include <system_error>

namespace oculant {

std::int32_t AgentRenewerSpawner::spawn(const std::filesystem::path& executable, const std::string& agent,
                                        const std::string& run, std::int32_t pid) {
    if (!Spawn::isRunnableFile(executable))
        throw AgentRenewerSpawnError("The agent renewer isn't available.");

    Spawn::Request request;
    request.program = executable.string();
    request.arguments = {request.program};
    for (auto& argument : AgentRenewerCommand::arguments(agent, run, pid))
        request.arguments.push_back(std::move(argument));
    request.input = Spawn::Stream::nullDevice;
    request.output = Spawn::Stream::nullDevice;
    request.error = Spawn::Stream::nullDevice;
    request.closeOtherDescriptors = true;
    request.allSignalsDefault = true;
    request.newSession = true;
    try {
        return Spawn::start(request).pid; // its pidfd closes here: nobody waits for it
    } catch (const std::system_error& failure) {
        throw AgentRenewerSpawnError("Couldn't start the agent renewer (" + std::to_string(failure.code().value()) +
                                     ").");
    }
}

} // namespace oculant

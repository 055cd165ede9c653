#include "OculantControl/Agents/AgentRenewerSpawner.h"

#include "OculantControl/Agents/AgentRenewerCommand.h"
#include "OculantPlatform/Processes/Spawn.h"

#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace oculant {

std::int32_t AgentRenewerSpawner::spawn(const std::filesystem::path& executable, const std::string& agent,
                                        const std::string& run, std::int32_t pid) {
    struct stat status {};
    if (::stat(executable.c_str(), &status) != 0 || !S_ISREG(status.st_mode) || ::access(executable.c_str(), X_OK) != 0)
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

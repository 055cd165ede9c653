/*
 * Checks that the executable can be run, then starts it detached with the renewer's argument list
 * and returns the child's pid. Both failures become AgentRenewerSpawnError, and a failed start
 * carries its system error number.
 */
#include "OculantControl/Agents/AgentRenewerSpawner.h"

#include "OculantControl/Agents/AgentRenewerCommand.h"
#include "OculantPlatform/Processes/Spawn.h"

#include <system_error>

namespace oculant {

std::int32_t AgentRenewerSpawner::spawn(const std::filesystem::path& executable, const std::string& agent,
                                        const std::string& run, std::int32_t pid) {
    if (!Spawn::isRunnableFile(executable))
        throw AgentRenewerSpawnError("The agent renewer isn't available.");

    const auto request = Spawn::detached(executable, AgentRenewerCommand::arguments(agent, run, pid));
    try {
        return Spawn::start(request).pid; // its pidfd closes here: nobody waits for it
    } catch (const std::system_error& failure) {
        // Only the numeric code is kept; an error value of 2 gives "Couldn't start the agent
        // renewer (2).".
        throw AgentRenewerSpawnError("Couldn't start the agent renewer (" + std::to_string(failure.code().value()) +
                                     ").");
    }
}

} // namespace oculant

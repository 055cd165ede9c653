/*
 * Builds the live process probes: start time and owner come from the platform's process helpers,
 * and the uid probe reads the caller's real user id.
 */
#include "OculantControl/Agents/AgentPIDs.h"

#include "OculantPlatform/Processes/ProcessStartTime.h"
#include "OculantPlatform/Processes/RunningProcess.h"

#include <unistd.h>

namespace oculant {

AgentPIDs AgentPIDs::system() {
    return AgentPIDs{
        [](std::int32_t pid) { return ProcessStartTime::micros(pid); },
        [](std::int32_t pid) { return RunningProcess::owner(pid); },
        [] { return static_cast<std::uint32_t>(::getuid()); },
    };
}

} // namespace oculant

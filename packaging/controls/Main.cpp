// oculant-controls: the controls extension's stand-in (see ControlsCommand.h).
#include "OculantPlatform/Foundation/Log.h"
#include "OculantPlatform/Foundation/UserEnvironment.h"
#include "OculantPlatform/Processes/ProcessStartTime.h"
#include "OculantPlatform/Simulation/RuntimeDirectory.h"
#include "controls/ControlsCommand.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
    // A panel that goes away must end `watch` through a failed write, not a signal.
    std::signal(SIGPIPE, SIG_IGN);
    oculant::Log::setThreshold(oculant::Log::thresholdFrom(std::getenv("OCULANT_LOG")));
    // The simulated Mac's root is read from the environment here only, once.
    const auto root = oculant::simulatedMacRoot(std::getenv("OCULANT_SIM_ROOT"));
    // The user's folders (the runtime and data folders) likewise.
    const auto user =
        oculant::UserEnvironment::from([](const char* name) -> const char* { return std::getenv(name); });
    oculant::ProcessStartTime::recordBootTimeIn(oculant::runtimeDirectory(root, user));
    oculant::AwakeControlSources sources;
    sources.containerURL = oculant::AwakeControlStateStore::containerLookup(root, user);
    return oculant::ControlsCommand::run(std::vector<std::string>(argv + 1, argv + argc), stdout, stderr,
                                         sources);
}

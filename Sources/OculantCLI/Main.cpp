#include "OculantCLI/ChildProcess.h"
#include "OculantCLI/OculantCommand.h"
#include "OculantPlatform/Foundation/Decimal.h"
#include "OculantPlatform/Foundation/Log.h"
#include "OculantPlatform/Foundation/UserEnvironment.h"
#include "OculantPlatform/Processes/ProcessStartTime.h"
#include "OculantPlatform/Simulation/RuntimeDirectory.h"

#include <chrono>
#include <cstdlib>
#include <iostream>
#include <unistd.h>

namespace {

// One variable of the process environment, which only this entry reads; null when unset.
const char* processVariable(const char* name) {
    return std::getenv(name);
}

} // namespace

int main(int argc, char** argv) {
    oculant::ChildProcess::ignoreFileSizeSignal();
    const std::vector<std::string> arguments(argv + (argc > 0 ? 1 : 0), argv + argc);
    // The tool's variables are read from the environment here only, once; everything below is
    // given the values.
    oculant::Log::setThreshold(oculant::Log::thresholdFrom(std::getenv("OCULANT_LOG")));
    oculant::OculantCommand::Environment environment;
    environment.simulatedRoot = oculant::simulatedMacRoot(std::getenv("OCULANT_SIM_ROOT"));
    environment.user = oculant::UserEnvironment::from(processVariable);
    environment.buses = oculant::BusAddresses::current(environment.simulatedRoot, processVariable);
    oculant::ProcessStartTime::recordBootTimeIn(
        oculant::runtimeDirectory(environment.simulatedRoot, environment.user));
    if (const char* appPath = std::getenv("OCULANT_APP_PATH"))
        environment.appPath = appPath;
    environment.answerWait = oculant::Decimal::positiveMilliseconds(std::getenv("OCULANT_ANSWER_MS"));
    // Only an agent command (a hook) times itself from the process's start; other commands
    // read nothing more at their start.
    const bool agentCommand = !arguments.empty() && arguments.front() == "agent";
    if (const auto lived = agentCommand ? oculant::ProcessStartTime::secondsSinceStart(::getpid()) : std::nullopt)
        environment.started = std::chrono::steady_clock::now() -
                              std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                  std::chrono::duration<double>(*lived));
    oculant::OculantCommand command({std::cin, std::cout, std::cerr, STDIN_FILENO},
                                    argc > 0 ? argv[0] : "oculant", oculant::SocketEndpoint::current(processVariable),
                                    std::move(environment));
    return command.main(arguments);
}

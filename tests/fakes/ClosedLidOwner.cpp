// A stand-in for the application's side of a closed-lid session, for the watchdog's process
// tests: turns system sleep off through the session guard (sudo driver, state directory from
// OCULANT_STATE_DIR), its launcher starting the given `oculant` as the crash-recovery watchdog
// with only OCULANT_SIM_ROOT in its environment. Prints "<watchdog pid>\n" once sleep is off,
// then beats every second until it is killed. Exits 1 with a message when the enable fails.
// Usage: ClosedLidOwner OCULANT_PROGRAM
#include "OculantCore/ClosedLid/Power/ClosedLidPowerReading.h"
#include "OculantCore/ClosedLid/Session/ClosedLidSessionGuard.h"
#include "OculantCore/ClosedLid/Session/ClosedLidWatchdogCommand.h"
#include "OculantCore/ClosedLid/Power/SerialPowerDriver.h"
#include "OculantCore/ClosedLid/Power/SudoPowerRunner.h"
#include "OculantPlatform/Processes/ProcessStartTime.h"
#include "OculantPlatform/Processes/Spawn.h"
#include "OculantPlatform/Simulation/RuntimeDirectory.h"

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>
#include <unistd.h>

using namespace oculant;

int main(int argc, char** argv) {
    const char* state = std::getenv("OCULANT_STATE_DIR");
    const char* root = std::getenv("OCULANT_SIM_ROOT");
    if (argc != 2 || !state || !root) {
        std::fprintf(stderr, "usage: ClosedLidOwner OCULANT_PROGRAM (with OCULANT_STATE_DIR, OCULANT_SIM_ROOT)\n");
        return 2;
    }
    const std::string program = argv[1];
    const auto simulatedRoot = simulatedMacRoot(root);
    ProcessStartTime::recordBootTimeIn(
        runtimeDirectory(simulatedRoot, UserEnvironment::from([](const char* name) -> const char* { return std::getenv(name); })));
    pid_t watchdog = -1;
    ClosedLidSessionGuard guard(
        std::make_shared<SerialPowerDriver>(std::make_shared<SudoPowerRunner>(simulatedRoot),
                                            SystemClosedLidPowerReader::readback(simulatedRoot)),
        ClosedLidMarkerStore::inDirectory(state), static_cast<std::int32_t>(::getpid()),
        [](std::int32_t pid) { return ProcessStartTime::micros(pid); }, [] { return Date::systemNow(); },
        [&](const ClosedLidWatchdogLaunch& launch) {
            Spawn::Request request;
            request.program = program;
            request.arguments = ClosedLidWatchdogCommand::arguments(launch);
            request.arguments.insert(request.arguments.begin(), program);
            request.environment = std::vector<std::string>{std::string("OCULANT_SIM_ROOT=") + root};
            request.input = request.output = request.error = Spawn::Stream::nullDevice;
            request.newSession = true;
            watchdog = Spawn::start(request).pid;
        });
    try {
        if (!guard.setSleepDisabled(true).confirmedEnabled())
            throw std::runtime_error("sleep did not read off");
    } catch (const std::exception& error) {
        std::fprintf(stderr, "ClosedLidOwner: %s\n", error.what());
        return 1;
    }
    std::printf("%d\n", static_cast<int>(watchdog));
    std::fflush(stdout);
    for (;;) {
        guard.beat();
        ::sleep(1);
    }
}

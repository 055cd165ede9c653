// Carries power commands out directly, as root.
#include "OculantCore/ClosedLid/Power/NativePowerRunner.h"

#include "OculantCore/ClosedLid/Power/ClosedLidPowerError.h"
#include "OculantCore/Processes/BoundedProcess.h"
#include "OculantPlatform/Simulation/SimulatedClosedLid.h"
#include "OculantPlatform/Simulation/SystemPaths.h"

namespace oculant {

std::vector<std::string> NativePowerRunner::arguments(bool disabled) {
    return {"-a", "disablesleep", disabled ? "1" : "0"};
}

void NativePowerRunner::run(const PowerCommand& command) {
    // The root check comes before anything else, so even a sleep request without root throws
    // requiresRoot.
    if (effectiveUserID() != 0)
        throw ClosedLidPowerError(ClosedLidPowerError::Code::requiresRoot);
    if (command.kind == PowerCommand::Kind::sleep) {
        // Sleep never runs pmset; it goes straight to the sleep request.
        requestSystemSleep(root);
        return;
    }
    const auto outcome =
        BoundedProcess::run(SystemPaths::resolve(pmset, root), arguments(command.disabled), timeout);
    // The time-out is checked before the status, so a pmset killed at its deadline reports
    // commandTimedOut rather than its exit status.
    if (outcome.timedOut)
        throw ClosedLidPowerError(ClosedLidPowerError::Code::commandTimedOut);
    if (outcome.status != 0)
        throw ClosedLidPowerError::commandFailed(outcome.status);
}

void NativePowerRunner::requestSystemSleep(const SimulatedRoot& root) {
    const std::int32_t result = ClosedLidFacts::requestSleep(root);
    // Any non-zero return is carried as the payload of sleepFailed.
    if (result != 0)
        throw ClosedLidPowerError::sleepFailed(result);
}

} // namespace oculant

// Carries power commands out through the sudo rule.
#include "OculantCore/ClosedLid/Power/SudoPowerRunner.h"

#include "OculantCore/ClosedLid/Power/ClosedLidPowerError.h"
#include "OculantCore/ClosedLid/Power/NativePowerRunner.h"
#include "OculantCore/Processes/BoundedProcess.h"
#include "OculantCore/Processes/ProcessError.h"
#include "OculantPlatform/Foundation/Files.h"
#include "OculantPlatform/Simulation/SystemPaths.h"

#include <array>
#include <cerrno>
#include <sys/stat.h>

namespace oculant {

namespace {

// The error number that keeps pmset from running, or 0.
int pmsetProblem(const SimulatedRoot& root) {
    const auto pmset = SystemPaths::resolve(NativePowerRunner::pmset, root);
    struct stat info {};
    return ::stat(pmset.c_str(), &info) != 0 ? errno : (S_ISREG(info.st_mode) ? 0 : EACCES);
}

// sudo is the host's own when there is no simulated Mac. Without a pmset it could only fail, and
// asking it would log a password incident: fail as a command that cannot start instead.
void requirePmset(const SimulatedRoot& root) {
    if (const int error = pmsetProblem(root); error != 0)
        throw ProcessError(
            error, systemErrorText("Couldn't start " + std::string(NativePowerRunner::pmset), error) + ".",
            std::string(NativePowerRunner::pmset));
}

} // namespace

bool SudoPowerRunner::pmsetPresent(const SimulatedRoot& root) {
    return pmsetProblem(root) == 0;
}

std::vector<std::string> SudoPowerRunner::arguments(bool disabled) {
    auto list = NativePowerRunner::arguments(disabled);
    list.insert(list.begin(), {"-n", std::string(NativePowerRunner::pmset)});
    return list;
}

bool SudoPowerRunner::lacksPermission(std::int32_t status, std::string_view detail) {
    if (status != 1)
        return false;
    constexpr std::array<std::string_view, 3> refusals{"a password is required", "not allowed",
                                                       "may not run sudo"};
    for (auto refusal : refusals) {
        if (detail.find(refusal) != std::string_view::npos)
            return true;
    }
    return false;
}

void SudoPowerRunner::run(const PowerCommand& command) {
    if (command.kind == PowerCommand::Kind::sleep) {
        NativePowerRunner::requestSystemSleep(root);
        return;
    }
    requirePmset(root);
    // The capture keeps the first 8192 bytes of sudo's error text and drains the rest while it
    // runs, so a talkative sudo never blocks on a full pipe.
    BoundedProcess::Options options;
    options.standardError = BoundedProcess::StandardError::capture;
    options.environment = BoundedProcess::Environment{};
    if (started)
        options.started = [this, &command](std::int32_t pid) { started(command, pid); };
    const auto outcome =
        BoundedProcess::run(SystemPaths::resolve(sudo.string(), root), arguments(command.disabled), deadline, options);
    if (auto error = failure(outcome))
        throw *error;
}

std::optional<ClosedLidPowerError> SudoPowerRunner::failure(const ProcessOutcome& outcome) {
    if (outcome.timedOut)
        return ClosedLidPowerError(ClosedLidPowerError::Code::commandTimedOut);
    if (outcome.status == 0)
        return std::nullopt;
    if (lacksPermission(outcome.status, outcome.standardError))
        return ClosedLidPowerError(ClosedLidPowerError::Code::permissionUnavailable);
    return ClosedLidPowerError::commandFailed(outcome.status);
}

} // namespace oculant

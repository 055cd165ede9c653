// Carries power commands out through the user's power script.
#include "OculantCore/ClosedLid/Power/UserScriptPowerRunner.h"

#include "OculantCore/ClosedLid/Power/ClosedLidPowerError.h"
#include "OculantCore/ClosedLid/Session/ClosedLidSessionError.h"
#include "OculantCore/ClosedLid/Power/NativePowerRunner.h"

#include <string>

namespace oculant {

UserScriptPowerRunner::UserScriptPowerRunner(std::shared_ptr<UserScriptLaunching> launcher, std::int32_t pid,
                                             SimulatedRoot root)
    : m_launcher(std::move(launcher)), m_pid(pid), m_root(std::move(root)) {}

void UserScriptPowerRunner::run(const PowerCommand& command) {
    // 1. Sleep needs no script.
    if (command.kind == PowerCommand::Kind::sleep) {
        NativePowerRunner::requestSystemSleep(m_root);
        return;
    }
    // 2. The script: `on` with this process's id while sleep is disabled, `off` after.
    const UserScriptRun result =
        m_launcher->run(command.disabled ? std::vector<std::string>{"on", std::to_string(m_pid)}
                                         : std::vector<std::string>{"off"});
    // 3. A missing script, or one that timed out, fails.
    if (result.kind == UserScriptRun::Kind::missing)
        throw ClosedLidPowerError(ClosedLidPowerError::Code::permissionUnavailable);
    if (result.kind == UserScriptRun::Kind::timedOut)
        throw ClosedLidPowerError(ClosedLidPowerError::Code::commandTimedOut);
    // 4. The script's first word says how it went.
    const auto word = result.firstWord();
    if (word == "ok" && !result.failureStatus)
        return;
    if (word == "norule")
        throw ClosedLidPowerError(ClosedLidPowerError::Code::permissionUnavailable);
    if (word == "reverted")
        throw ClosedLidSessionError(ClosedLidSessionError::Code::revertedWhileUnresponsive);
    throw ClosedLidPowerError::commandFailed(result.failureStatus.value_or(1));
}

} // namespace oculant

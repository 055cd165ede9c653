// Asks the user's power script whether it can change the sleep setting.
#include "OculantCore/ClosedLid/Permission/ClosedLidScriptPermission.h"

namespace oculant {

ClosedLidScriptPermission::ClosedLidScriptPermission(std::shared_ptr<UserScriptLaunching> launcher)
    : m_launcher(std::move(launcher)) {}

// Every call runs the script anew with the single argument "probe" and blocks until it ends or the
// launcher's deadline passes; nothing is cached between calls.
ClosedLidScriptState ClosedLidScriptPermission::state() const {
    const UserScriptRun result = m_launcher->run({"probe"});
    switch (result.kind) {
    case UserScriptRun::Kind::missing: return ClosedLidScriptState::scriptMissing;
    // A probe that gave no answer in time counts as lacking the rule, not as a missing script.
    case UserScriptRun::Kind::timedOut: return ClosedLidScriptState::ruleMissing;
    case UserScriptRun::Kind::finished: break;
    }
    // Ready needs both a first word of "ok" and no failure status; "ok" with a non-zero exit, or
    // any other answer, counts as ruleMissing.
    return result.firstWord() == "ok" && !result.failureStatus ? ClosedLidScriptState::ready
                                                                : ClosedLidScriptState::ruleMissing;
}

} // namespace oculant

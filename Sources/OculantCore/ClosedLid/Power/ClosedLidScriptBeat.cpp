// Sends heartbeats to the user's power script.
#include "OculantCore/ClosedLid/Power/ClosedLidScriptBeat.h"

#include <thread>

namespace oculant {

ClosedLidScriptBeat::ClosedLidScriptBeat(std::shared_ptr<UserScriptLaunching> launcher)
    : m_launcher(std::move(launcher)) {}

void ClosedLidScriptBeat::send() const {
    // The run is bounded by the launcher's deadline, so the detached thread ends by itself.
    std::thread([launcher = m_launcher] { (void)launcher->run({"beat"}); }).detach();
}

} // namespace oculant

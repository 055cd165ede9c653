// Sends heartbeats to the user's power script.
#pragma once

#include "OculantCore/ClosedLid/Power/UserScriptRun.h"

#include <memory>

namespace oculant {

// Tells the user's power script that the session is alive ("beat"), the form of the session
// guard's optional script beat.
class ClosedLidScriptBeat {
public:
    explicit ClosedLidScriptBeat(std::shared_ptr<UserScriptLaunching> launcher);

    // Runs the script on a thread of its own and returns at once; the answer is dropped, so a
    // slow script never holds the caller.
    void send() const;

private:
    std::shared_ptr<UserScriptLaunching> m_launcher;
};

} // namespace oculant

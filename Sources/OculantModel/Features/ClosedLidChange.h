#pragma once

#include "OculantPlatform/Foundation/UUID.h"

namespace oculant {

// Who asks for a change, which decides how it is handled.
enum class ChangeOrigin {
    // The person at the machine (the menu, the settings window): the battery warning may be
    // asked now.
    user,
    // A request that already carries its answer (the command line, a link, a retry after the
    // warning was answered): nothing is asked.
    request,
    // Automation (scripting, trigger rules): nothing is asked, and it is refused while
    // automation is paused.
    automation,
};

// Closed lid on or off for one hold.
struct ClosedLidChange {
    UUID hold;
    bool enabled = true;
    ChangeOrigin origin = ChangeOrigin::request;

    bool mayPrompt() const { return origin == ChangeOrigin::user; }
    bool needsAutomation() const { return origin == ChangeOrigin::automation; }
};

} // namespace oculant

// Asks the user's power script whether it can change the sleep setting.
#pragma once

#include "OculantCore/ClosedLid/Power/UserScriptRun.h"

#include <memory>

namespace oculant {

// What the user's power script says of itself.
enum class ClosedLidScriptState { scriptMissing, ruleMissing, ready };

// Asks the user's power script whether it can change the power setting ("probe"). Blocks up to
// the launcher's deadline.
class ClosedLidScriptPermission {
public:
    explicit ClosedLidScriptPermission(std::shared_ptr<UserScriptLaunching> launcher);

    ClosedLidScriptState state() const;

private:
    std::shared_ptr<UserScriptLaunching> m_launcher;
};

} // namespace oculant

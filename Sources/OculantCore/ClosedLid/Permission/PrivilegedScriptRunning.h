// The interface of whatever runs administrator scripts.
#pragma once

#include "OculantCore/ClosedLid/Permission/PrivilegedScriptOutcome.h"

#include <stop_token>
#include <string>

namespace oculant {

// Runs one AppleScript source behind the administrator prompt. Blocks until the script ends (run
// it off the main thread); never throws. A stop request ends the run early.
//
// Real implementation: `OsascriptAdminRunner`. No stand-in: without osascript the real one fails
// with its error. Fake: `ScriptedRunner` in tests/OculantCore/ClosedLid/ClosedLidPermissionTests.cpp.
class PrivilegedScriptRunning {
public:
    virtual ~PrivilegedScriptRunning() = default;
    virtual PrivilegedScriptOutcome run(const std::string& script, std::stop_token stop = {}) = 0;
};

} // namespace oculant

#pragma once

#include "OculantCore/Triggers/TriggerRule.h"

#include <string>

namespace oculant {

// The ready-made rule for a coding-agent tool: keep awake while its process runs and the
// machine is busy.
struct AgentPreset {
    // "Agent <process> · decided by: CPU": the process running and CPU load at least 20 percent,
    // no dwell or grace, a new id on every call. The name is not checked; validation reports one
    // that makes the rule's name too long.
    static TriggerRule rule(const std::string& process);
};

} // namespace oculant

/*
 * Builds the agent rule from a process criterion and a CPU criterion of 20, with the process text
 * placed in the name unchanged.
 */
#include "OculantCore/Triggers/AgentPreset.h"

namespace oculant {

TriggerRule AgentPreset::rule(const std::string& process) {
    return TriggerRule("Agent " + process + " \xC2\xB7 decided by: CPU",
                       {TriggerCriterion::Process{process}, TriggerCriterion::CPU{20, true}});
}

} // namespace oculant

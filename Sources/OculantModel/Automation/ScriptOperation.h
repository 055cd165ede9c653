#pragma once

#include "OculantPlatform/Foundation/FourCharCode.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

namespace oculant {

// The scripting commands, in the order commands are matched.
enum class ScriptOperation {
    isActive,
    start,
    stop,
    remaining,
    displayAllowed,
    allowDisplaySleep,
    preventDisplaySleep,
    closedLidEnabled,
    enableClosedLid,
    disableClosedLid,
    isTrigger,
    triggersEnabled,
    enableTriggers,
    disableTriggers,
};

inline constexpr std::array<ScriptOperation, 14> allScriptOperations{
    ScriptOperation::isActive,          ScriptOperation::start,
    ScriptOperation::stop,              ScriptOperation::remaining,
    ScriptOperation::displayAllowed,    ScriptOperation::allowDisplaySleep,
    ScriptOperation::preventDisplaySleep, ScriptOperation::closedLidEnabled,
    ScriptOperation::enableClosedLid,   ScriptOperation::disableClosedLid,
    ScriptOperation::isTrigger,         ScriptOperation::triggersEnabled,
    ScriptOperation::enableTriggers,    ScriptOperation::disableTriggers,
};

// The command's four-character event code, such as "cAct".
std::string_view rawValue(ScriptOperation operation);
// That code as a number, the first character the most significant.
std::uint32_t eventID(ScriptOperation operation);
// The first operation whose event code is `code`, in declaration order.
std::optional<ScriptOperation> scriptOperationFrom(std::uint32_t code);

// The event class of every command.
inline constexpr std::uint32_t scriptEventClass = fourCharCode("ocln");

} // namespace oculant

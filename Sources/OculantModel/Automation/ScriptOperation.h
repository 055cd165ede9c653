#pragma once

#include "OculantPlatform/Foundation/FourCharCode.h"

#include <array>
#include <cstddef>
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

// What a command gives back to the script.
enum class ScriptResultType { none, boolean, integer };

// The one parameter a command may take: the start command's options record.
struct ScriptParameterDefinition {
    std::string_view name;    // as scripts write it
    std::string_view keyword; // the parameter's four-character keyword
    std::string_view type;    // the name of its value type (ScriptSuite::optionsTypeName)
    bool optional;
    std::string_view description;
};

// One command of the scripting suite: what dispatches it and what the scripting definition
// that ships in the bundle says of it.
struct ScriptCommandDefinition {
    ScriptOperation operation;
    std::string_view code; // the four-character event ID
    std::string_view name; // as scripts write it
    std::string_view description;
    ScriptResultType result;
    const ScriptParameterDefinition* parameter; // nothing: the command takes none
};

// The suite every command belongs to.
namespace ScriptSuite {
inline constexpr std::string_view name = "Oculant Suite";
inline constexpr std::string_view code = "ocln"; // the event class of every command
inline constexpr std::string_view description = "Keep the Mac awake from scripts.";
// The class that receives every command.
inline constexpr std::string_view commandClass = "OculantScriptCommand";
// The value type of the start command's options: the scripting support makes an object of
// `optionsClass` from a parameter of this type through "scripting" + the type name in camel case
// + "WithDescriptor:".
inline constexpr std::string_view optionsTypeName = "session options";
inline constexpr std::string_view optionsTypeCode = "ocSO";
inline constexpr std::string_view optionsClass = "OculantScriptOptionsRecord";
inline constexpr std::string_view optionsTypeDescription =
    "A record of duration (a whole number of intervals), interval (the seconds in one interval, such as "
    "minutes or hours) and displaySleepAllowed (true or false). duration:0, interval:0 keeps awake until "
    "stopped.";
} // namespace ScriptSuite

inline constexpr ScriptParameterDefinition scriptStartOptionsParameter{
    "with options", "optn", ScriptSuite::optionsTypeName, true,
    "How long to keep awake and whether the display may sleep; without it, the default duration and the "
    "display setting apply."};

// Every command, in declaration order of ScriptOperation: the table the dispatcher matches event
// codes against and the scripting definition is written from.
inline constexpr std::array<ScriptCommandDefinition, 14> scriptCommands{{
    {ScriptOperation::isActive, "cAct", "is active", "Whether Oculant is keeping the Mac awake.",
     ScriptResultType::boolean, nullptr},
    {ScriptOperation::start, "cmOn", "start session", "Keep the Mac awake.", ScriptResultType::none,
     &scriptStartOptionsParameter},
    {ScriptOperation::stop, "cOff", "end session",
     "End every hold. Automation pauses until it is resumed in Oculant.", ScriptResultType::none, nullptr},
    {ScriptOperation::remaining, "STRm", "session time remaining",
     "Seconds left: -3 when nothing keeps the Mac awake, 0 when a hold has no end, -1 when a trigger "
     "rule decides the end.",
     ScriptResultType::integer, nullptr},
    {ScriptOperation::displayAllowed, "DSOK", "display sleep allowed", "Whether the display may sleep.",
     ScriptResultType::boolean, nullptr},
    {ScriptOperation::allowDisplaySleep, "AWDS", "allow display sleep", "Let the display sleep.",
     ScriptResultType::none, nullptr},
    {ScriptOperation::preventDisplaySleep, "PTDS", "prevent display sleep", "Keep the display awake.",
     ScriptResultType::none, nullptr},
    {ScriptOperation::closedLidEnabled, "CLMK", "closed lid mode enabled", "Whether closed-lid mode is on.",
     ScriptResultType::boolean, nullptr},
    {ScriptOperation::enableClosedLid, "ECLM", "enable closed lid mode",
     "Turn closed-lid mode on for the scripted hold, or for the only active hold.", ScriptResultType::none,
     nullptr},
    {ScriptOperation::disableClosedLid, "DCLM", "disable closed lid mode",
     "Turn closed-lid mode off for the scripted hold, or for the only active hold.", ScriptResultType::none,
     nullptr},
    {ScriptOperation::isTrigger, "SisT", "is trigger session", "Whether a trigger rule keeps the Mac awake.",
     ScriptResultType::boolean, nullptr},
    {ScriptOperation::triggersEnabled, "TrEn", "triggers enabled", "Whether trigger rules are enabled.",
     ScriptResultType::boolean, nullptr},
    {ScriptOperation::enableTriggers, "EnTr", "enable triggers", "Enable trigger rules.",
     ScriptResultType::none, nullptr},
    {ScriptOperation::disableTriggers, "DsTr", "disable triggers", "Disable trigger rules.",
     ScriptResultType::none, nullptr},
}};

// The operations in declaration order.
inline constexpr std::array<ScriptOperation, scriptCommands.size()> allScriptOperations = [] {
    std::array<ScriptOperation, scriptCommands.size()> operations{};
    for (std::size_t index = 0; index < scriptCommands.size(); ++index)
        operations[index] = scriptCommands[index].operation;
    return operations;
}();

// The table holds each operation once, at its own place, with a four-character code.
static_assert([] {
    for (std::size_t index = 0; index < scriptCommands.size(); ++index)
        if (static_cast<std::size_t>(scriptCommands[index].operation) != index ||
            scriptCommands[index].code.size() != 4)
            return false;
    return static_cast<std::size_t>(ScriptOperation::disableTriggers) + 1 == scriptCommands.size();
}());

// The operation's row of scriptCommands.
constexpr const ScriptCommandDefinition& scriptCommand(ScriptOperation operation) {
    return scriptCommands[static_cast<std::size_t>(operation)];
}
// The command's four-character event code, such as "cAct".
std::string_view rawValue(ScriptOperation operation);
// That code as a number, the first character the most significant.
std::uint32_t eventID(ScriptOperation operation);
// The first operation whose event code is `code`, in declaration order.
std::optional<ScriptOperation> scriptOperationFrom(std::uint32_t code);

// The event class of every command.
inline constexpr std::uint32_t scriptEventClass = fourCharCode("ocln");
static_assert(ScriptSuite::code == "ocln");

} // namespace oculant

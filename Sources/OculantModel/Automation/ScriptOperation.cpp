/*
 * Maps scripting operations to and from their numeric event codes through the scriptCommands
 * table.
 */
#include "OculantModel/Automation/ScriptOperation.h"

namespace oculant {

std::string_view rawValue(ScriptOperation operation) { return scriptCommand(operation).code; }

// Packs the characters big-endian, so "cAct" puts 'c' in the top byte.
std::uint32_t eventID(ScriptOperation operation) {
    std::uint32_t code = 0;
    for (const char c : rawValue(operation))
        code = (code << 8) | static_cast<unsigned char>(c);
    return code;
}

std::optional<ScriptOperation> scriptOperationFrom(std::uint32_t code) {
    for (const auto& command : scriptCommands)
        if (eventID(command.operation) == code)
            return command.operation;
    return std::nullopt;
}

} // namespace oculant

#include "OculantModel/Automation/ScriptOperation.h"

namespace oculant {

std::string_view rawValue(ScriptOperation operation) {
    switch (operation) {
    case ScriptOperation::isActive: return "cAct";
    case ScriptOperation::start: return "cmOn";
    case ScriptOperation::stop: return "cOff";
    case ScriptOperation::remaining: return "STRm";
    case ScriptOperation::displayAllowed: return "DSOK";
    case ScriptOperation::allowDisplaySleep: return "AWDS";
    case ScriptOperation::preventDisplaySleep: return "PTDS";
    case ScriptOperation::closedLidEnabled: return "CLMK";
    case ScriptOperation::enableClosedLid: return "ECLM";
    case ScriptOperation::disableClosedLid: return "DCLM";
    case ScriptOperation::isTrigger: return "SisT";
    case ScriptOperation::triggersEnabled: return "TrEn";
    case ScriptOperation::enableTriggers: return "EnTr";
    case ScriptOperation::disableTriggers: return "DsTr";
    }
    return {};
}

std::uint32_t eventID(ScriptOperation operation) {
    std::uint32_t code = 0;
    for (const char c : rawValue(operation))
        code = (code << 8) | static_cast<unsigned char>(c);
    return code;
}

std::optional<ScriptOperation> scriptOperationFrom(std::uint32_t code) {
    for (const auto operation : allScriptOperations)
        if (eventID(operation) == code)
            return operation;
    return std::nullopt;
}

} // namespace oculant

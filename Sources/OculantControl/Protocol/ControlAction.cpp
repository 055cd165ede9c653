/*
 * Converts control actions to and from their wire texts, and tells which actions the hold engine
 * serves. Decoding searches allControlActions and reuses the encoding, so a new enumerator needs
 * both a case in rawValue and an entry in that array, or it can never be decoded.
 */
#include "OculantControl/Protocol/ControlAction.h"

namespace oculant {

std::string_view rawValue(ControlAction action) {
    switch (action) {
    case ControlAction::status:
        return "status";
    case ControlAction::start:
        return "start";
    case ControlAction::lease:
        return "lease";
    case ControlAction::runner:
        return "runner";
    case ControlAction::renew:
        return "renew";
    case ControlAction::release:
        return "release";
    case ControlAction::stopAll:
        return "stopAll";
    case ControlAction::toggle:
        return "toggle";
    case ControlAction::helperStatus:
        return "helperStatus";
    case ControlAction::helperSetup:
        return "helperSetup";
    case ControlAction::helperRemove:
        return "helperRemove";
    case ControlAction::lidPermissionStatus:
        return "lidPermissionStatus";
    case ControlAction::lidPermissionInstall:
        return "lidPermissionInstall";
    case ControlAction::lidPermissionRemove:
        return "lidPermissionRemove";
    case ControlAction::prepareUpdate:
        return "prepareUpdate";
    case ControlAction::prepareUninstall:
        return "prepareUninstall";
    }
    // Reached only for a value outside the enumerators; such a value then reads as a status
    // request.
    return "status";
}

std::optional<ControlAction> controlActionFrom(std::string_view raw) {
    // A linear search over all sixteen actions; the match is exact and case-sensitive, so "Status"
    // yields nothing.
    for (const auto action : allControlActions)
        if (rawValue(action) == raw)
            return action;
    return std::nullopt;
}

bool isHoldAction(ControlAction action) {
    switch (action) {
    case ControlAction::status:
    case ControlAction::start:
    case ControlAction::lease:
    case ControlAction::runner:
    case ControlAction::renew:
    case ControlAction::release:
    case ControlAction::stopAll:
    // These eight answer with the engine's snapshot; the lid-permission, older helper and
    // package-preparation actions fall to false.
    case ControlAction::toggle: return true;
    default: return false;
    }
}

} // namespace oculant

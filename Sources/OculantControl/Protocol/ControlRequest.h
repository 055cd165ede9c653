#pragma once

#include "OculantControl/Protocol/ControlAction.h"
#include "OculantPlatform/Foundation/JSON.h"
#include "OculantPlatform/Foundation/UUID.h"

#include <optional>
#include <string>

namespace oculant {

// One request to the application: from the command-line tool, the coding-agent hooks, a URL
// link, Shortcuts or scripting.
struct ControlRequest {
    // The label a decoded request gets when the line names none.
    static constexpr std::string_view defaultLabel = "Command line";

    ControlAction action = ControlAction::status;
    std::optional<UUID> id = std::nullopt; // the hold a renew or release targets; a lease's own, when it names one
    std::string label{defaultLabel};       // a new hold's label; for release without id, the holds to end
    std::optional<double> duration = std::nullopt;   // seconds of a new timed hold or of a renewal
    std::optional<std::string> until = std::nullopt; // a clock-time deadline as the user typed it
    bool displayAwake = false;
    bool lowPowerOverride = false;
    bool closedLid = false;           // served by the application only
    bool removeLidPermission = false; // with prepareUninstall

    // `id`, `duration` and `until` only when present; every other member always.
    JSON toJSON(DateEncoding dates = DateEncoding::since1970) const;
    // A request line naming a member twice is refused as a whole: which of the two values its
    // sender meant cannot be known.
    static constexpr bool refusesDuplicateKeys = true;
    // `action` is required, everything else optional with the defaults above; unknown members
    // are ignored and null reads as absent. Throws JSONDecodeError.
    static ControlRequest fromJSON(const JSON& value, DateEncoding dates = DateEncoding::since1970);

    friend bool operator==(const ControlRequest&, const ControlRequest&) = default;
};

} // namespace oculant

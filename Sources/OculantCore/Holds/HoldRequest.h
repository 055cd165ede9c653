#pragma once

#include "OculantCore/Holds/HoldSource.h"
#include "OculantPlatform/Foundation/UUID.h"

#include <optional>
#include <string>

namespace oculant {

// What the engine's start is asked for: the new hold's fields before it has an id, a creation
// date or an expiry. Named fields, so that the four switches cannot be swapped unseen; every
// field has an initializer, so that a caller names only the fields it sets.
struct HoldRequest {
    HoldSource source = HoldSource::manual;
    std::string label{};
    std::optional<double> duration{}; // seconds; absent = indefinite
    bool displayAwake = false;
    bool lowPowerOverride = false;
    bool batteryOverride = false; // start even when the battery floor bites
    bool closedLid = false;
    // The id the caller chose for the new hold, so that asking again for a hold whose answer was
    // lost never makes a second one: a live hold of the same source with this id is renewed for
    // `duration` instead, and an id that ended a short while ago is refused as ended. Absent: a
    // new id.
    std::optional<UUID> id{};

    friend bool operator==(const HoldRequest&, const HoldRequest&) = default;
};

} // namespace oculant

// One reading of the system sleep setting, live and stored.
#pragma once

#include "OculantPlatform/Foundation/JSON.h"

#include <optional>

namespace oculant {

// One reading of the system sleep setting; an absent value could not be read.
struct ClosedLidReadback {
    std::optional<bool> effectiveDisabled; // system sleep is off right now
    std::optional<bool> storedDisabled;    // system sleep is saved as off

    // Both present and true: closed-lid mode is in force.
    bool confirmedEnabled() const { return effectiveDisabled == true && storedDisabled == true; }
    // Both present and false: normal sleep is in force.
    bool confirmedDisabled() const { return effectiveDisabled == false && storedDisabled == false; }

    // Absent values are left out, so an unread setting is {}.
    JSON toJSON() const;
    // Throws JSONDecodeError.
    static ClosedLidReadback fromJSON(const JSON& value);

    friend bool operator==(const ClosedLidReadback&, const ClosedLidReadback&) = default;
};

} // namespace oculant

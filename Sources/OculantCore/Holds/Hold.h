#pragma once

#include "OculantCore/Holds/HoldSource.h"
#include "OculantPlatform/Foundation/Date.h"
#include "OculantPlatform/Foundation/JSON.h"
#include "OculantPlatform/Foundation/UUID.h"

#include <optional>
#include <string>
#include <string_view>

namespace oculant {

// One request to keep the machine awake. New holds are made only by the engine's start.
struct Hold {
    UUID id;
    HoldSource source = HoldSource::manual;
    std::string label;
    Date createdAt;
    std::optional<Date> expiry; // absent = indefinite
    bool displayAwake = false;
    bool lowPowerOverride = false;
    std::optional<bool> batteryOverride; // the engine stores only true or absent
    std::optional<bool> closedLid;       // the engine stores only true or absent

    bool ignoresBatteryFloor() const { return batteryOverride == true; }
    bool wantsClosedLid() const { return closedLid == true; }

    // An object with the field names as keys, absent optionals left out.
    JSON toJSON(DateEncoding dates) const;
    // Throws JSONDecodeError.
    static Hold fromJSON(const JSON& value, DateEncoding dates);

    friend bool operator==(const Hold&, const Hold&) = default;
};

// The longest duration any hold accepts: ten years of 365.25 days.
inline constexpr double maximumHoldDuration = 315'576'000.0;

// Greater than zero, finite and at most ten years.
bool isValidHoldDuration(double seconds);

// The most user-perceived characters a hold's label keeps (and at most maximumBoundedTextBytes).
inline constexpr std::size_t maximumLabelLength = 200;

// A label within the bounds a new hold's label is cut to.
bool isBoundedLabel(std::string_view label);
// Cuts `label` to those bounds where a character ends; true when it was longer.
bool boundLabel(std::string& label);

} // namespace oculant

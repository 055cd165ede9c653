#pragma once

#include "OculantPlatform/Foundation/Date.h"
#include "OculantPlatform/Foundation/UUID.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace oculant {

// Who turned system sleep off for closed-lid mode (a process: its pid and start time) and which
// session it was. Stored as closed-lid-session.json, one line of JSON with sorted keys:
//   {"enabledAt":"2026-03-08T07:00:00Z","generation":"<UUID>","pid":4242,"processStartMicros":…}
struct ClosedLidSessionMarker {
    std::int32_t pid = 0;
    // Microseconds since 1970, as ProcessStartTime::micros gives it; usable when above 0.
    std::int64_t processStartMicros = 0;
    UUID generation;
    // Whole seconds: a fraction is dropped when the marker is written.
    Date enabledAt;

    // The file's bytes.
    std::string encoded() const;
    // All four keys with their types, "enabledAt" in whole seconds (a fraction does not decode);
    // other keys are ignored. Nothing for anything else.
    static std::optional<ClosedLidSessionMarker> decode(std::string_view text);

    friend bool operator==(const ClosedLidSessionMarker&, const ClosedLidSessionMarker&) = default;
};

} // namespace oculant

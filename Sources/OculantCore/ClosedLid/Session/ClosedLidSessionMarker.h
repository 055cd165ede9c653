// The closed-lid session marker: who turned sleep off, and which session it was.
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
// While a command that turns sleep off may be running for the owner, the line also holds
// "enabling": {} and, once that command's process is known, {"pid":…,"processStartMicros":…}
// inside it. Markers without the key (older ones too) have no such command.
struct ClosedLidSessionMarker {
    // One run of a program: its pid and start time (ProcessStartTime::micros).
    struct CommandProcess {
        std::int32_t pid = 0;
        std::int64_t processStartMicros = 0;
        friend bool operator==(const CommandProcess&, const CommandProcess&) = default;
    };
    // A power command of the owner that turns sleep off: recorded before it starts and removed
    // once it has ended, so that whoever finds the owner gone knows the command may still land.
    struct Enabling {
        std::optional<CommandProcess> process; // absent until the command has started
        friend bool operator==(const Enabling&, const Enabling&) = default;
    };

    std::int32_t pid = 0;
    // Microseconds since 1970, as ProcessStartTime::micros gives it; usable when above 0.
    std::int64_t processStartMicros = 0;
    UUID generation;
    // Whole seconds: a fraction is dropped when the marker is written.
    Date enabledAt;
    std::optional<Enabling> enabling = std::nullopt;

    // The file's bytes.
    std::string encoded() const;
    // All four keys with their types, "enabledAt" in whole seconds (a fraction does not decode),
    // and "enabling", when present and not null, an object whose "pid" and "processStartMicros"
    // are integers (the process only when both are there); other keys are ignored. Nothing for
    // anything else.
    static std::optional<ClosedLidSessionMarker> decode(std::string_view text);

    friend bool operator==(const ClosedLidSessionMarker&, const ClosedLidSessionMarker&) = default;
};

} // namespace oculant

#pragma once

#include "OculantPlatform/Foundation/Date.h"
#include "OculantPlatform/Foundation/JSON.h"
#include "OculantPlatform/Simulation/SimulatedMac.h"

#include <optional>
#include <string_view>

namespace oculant {

// When the simulated Mac last had user input: facts/idle.json, {"lastInput": null | seconds
// since 1970}. The idle time is the time since then, so it grows by itself. Linux has no source
// here: without the file, or with null, the idle time is unknown.
struct SimulatedIdle {
    static constexpr std::string_view group = "idle";

    std::optional<Date> lastInput;

    JSON toJSON() const;
    static SimulatedIdle fromJSON(const JSON& value); // strict; throws JSONDecodeError

    // Seconds since the last input as of `now`; absent without a time.
    static std::optional<double> idleSeconds(const SimulatedRoot& root, Date now);

    friend bool operator==(const SimulatedIdle&, const SimulatedIdle&) = default;
};

} // namespace oculant

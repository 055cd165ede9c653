#pragma once

#include "OculantPlatform/Foundation/JSON.h"

#include <optional>
#include <string_view>

namespace oculant {

// The simulated Mac's power source and battery: facts/power-source.json.
//   {"source": "ac" | "battery", "battery": null | {"percent": 0...100, "charging": Bool}}
struct SimulatedPowerSource {
    enum class Source { ac, battery };

    struct Battery {
        int percent = 100;
        bool charging = false;
        friend bool operator==(const Battery&, const Battery&) = default;
    };

    static constexpr std::string_view group = "power-source";

    Source source = Source::ac;
    std::optional<Battery> battery; // absent: the Mac has no internal battery

    JSON toJSON() const;
    // Strict: exactly the keys above with their types; throws JSONDecodeError. A Mac without a
    // battery cannot run on battery power, and a battery cannot charge on battery power.
    static SimulatedPowerSource fromJSON(const JSON& value);

    static std::string_view rawValue(Source source);
    static std::optional<Source> sourceFrom(std::string_view rawValue);

    friend bool operator==(const SimulatedPowerSource&, const SimulatedPowerSource&) = default;
};

// The simulated Mac's Low Power Mode switch: facts/low-power-mode.json, {"enabled": Bool}.
struct SimulatedLowPowerMode {
    static constexpr std::string_view group = "low-power-mode";

    bool enabled = false;

    JSON toJSON() const;
    static SimulatedLowPowerMode fromJSON(const JSON& value); // strict; throws JSONDecodeError

    friend bool operator==(const SimulatedLowPowerMode&, const SimulatedLowPowerMode&) = default;
};

} // namespace oculant

// One reading of the Mac's power, thermal and lid state for the safety rules.
#pragma once

#include "OculantPlatform/Foundation/JSON.h"

#include <cstdint>
#include <optional>
#include <string_view>

namespace oculant {

// What powers the machine now.
enum class ClosedLidPowerSource { ac, battery, unknown };

std::string_view rawValue(ClosedLidPowerSource source);
std::optional<ClosedLidPowerSource> closedLidPowerSourceFrom(std::string_view rawValue);

// The system's thermal state.
enum class ClosedLidThermal { nominal, fair, serious, critical, unknown };

std::string_view rawValue(ClosedLidThermal thermal);
std::optional<ClosedLidThermal> closedLidThermalFrom(std::string_view rawValue);

// One reading of the machine's power, thermal and lid state, judged by the closed-lid safety rules.
struct ClosedLidEnvironment {
    ClosedLidPowerSource powerSource = ClosedLidPowerSource::unknown;
    std::optional<std::int64_t> batteryPercent; // absent when the machine reports none
    bool lowPowerMode = false;
    ClosedLidThermal thermal = ClosedLidThermal::unknown;
    std::optional<bool> lidClosed; // absent when the lid state cannot be read

    // Absent optionals are left out.
    JSON toJSON() const;
    // A missing or null optional gives absent; throws JSONDecodeError.
    static ClosedLidEnvironment fromJSON(const JSON& value);

    friend bool operator==(const ClosedLidEnvironment&, const ClosedLidEnvironment&) = default;
};

} // namespace oculant

// Reads the sleep setting and the closed-lid environment from the system.
#pragma once

#include "OculantCore/ClosedLid/Service/ClosedLidEnvironment.h"
#include "OculantCore/ClosedLid/Power/ClosedLidPowerReading.h"
#include "OculantCore/ClosedLid/Power/ClosedLidReadback.h"

namespace oculant {

// The machine's sleep setting and its power, thermal and lid state, as the closed-lid machinery
// judges them. Readings never fail: what cannot be read is left absent (or unknown).
class NativeClosedLidPower {
  public:
    NativeClosedLidPower() = delete;

    // SleepDisabled, live (`effectiveDisabled`) and stored (`storedDisabled`).
    static ClosedLidReadback readback(const ClosedLidPowerReading& reader);
    // The power source ("AC Power" → ac, "Battery Power" → battery, anything else or nothing →
    // unknown), the battery percentage as SystemPower reads it, Low Power Mode (off when
    // unknown), the thermal state (the four known names, else unknown) and the lid.
    static ClosedLidEnvironment environment(const ClosedLidPowerReading& reader);
};

} // namespace oculant

#pragma once

#include "OculantModel/AppSettings.h"
#include "OculantModel/Settings/PickerItems.h"

namespace oculant {

// The Battery & Safety page's decisions: the battery floor's picker and when the AC switch may
// change.
namespace SafetyContent {

inline constexpr const char* eyebrow = "POWER";
inline constexpr const char* note =
    "Low Power Mode ends existing holds unless they were started with an override. Ending a hold doesn't stop "
    "the work itself.";

// "Off" (0), then 10, 15, 20, 25, 30, 40 and 50 as "<n>%".
const PickerItems<int>& batteryFloorItems();
// Without a floor there is nothing to ignore on AC; the switch keeps its value.
inline bool ignoreOnACEnabled(const AppSettings& settings) { return settings.batteryFloor != 0; }

} // namespace SafetyContent

} // namespace oculant

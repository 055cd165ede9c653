#pragma once

#include "controls/AwakeControlValue.h"

#include <string>
#include <string_view>

namespace oculant {

// The one control of the extension: a toggle that is on while the application keeps the
// machine awake, with a short value text. Its action is SetAwakeControlIntent.
struct AwakeControl {
    static constexpr std::string_view displayName = "Keep Awake";
    static constexpr std::string_view description =
        "Start a 15-minute hold. Turning off ends all holds and pauses automation. Resume automation in Oculant.";
    static constexpr std::string_view label = "Keep Awake";
    static constexpr std::string_view symbol = "eye";

    // "On" while the toggle is on (the value is awake); otherwise "Paused" when automation is
    // paused, else "Off".
    static std::string_view valueText(const AwakeControlValue& value);

    // The value as one line of JSON: {"awake":B,"paused":B,"text":"On|Paused|Off"}.
    static std::string line(const AwakeControlValue& value);
};

} // namespace oculant

#pragma once

#include "OculantPlatform/Foundation/JSON.h"

#include <optional>

namespace oculant {

// The power facts the engine reacts to.
struct PowerState {
    bool onBattery = false;
    std::optional<int> batteryPercent; // 0...100; absent when unknown or without a battery
    bool lowPowerMode = false;

    JSON toJSON() const;
    static PowerState fromJSON(const JSON& value);

    friend bool operator==(const PowerState&, const PowerState&) = default;
};

} // namespace oculant

// The closed-lid safety limits a client asks for.
#pragma once

#include "OculantPlatform/Foundation/JSON.h"

#include <cstdint>

namespace oculant {

// The safety limits a client asks for with an enable. Decoding does not check the ranges; the
// governor refuses a policy outside them.
struct ClosedLidPolicy {
    std::int64_t batteryFloor = 0;          // percent, 10...100
    double maximumBatteryClosedSeconds = 0; // finite, 60...86400
    bool acOnly = false;                    // run only on a power adapter
    bool overrideLowPower = false;          // run while Low Power Mode is on

    // All four keys. A non-finite limit cannot be encoded (JSONEncodingError when written).
    JSON toJSON() const;
    // Every key is required; throws JSONDecodeError.
    static ClosedLidPolicy fromJSON(const JSON& value);

    friend bool operator==(const ClosedLidPolicy&, const ClosedLidPolicy&) = default;
};

} // namespace oculant

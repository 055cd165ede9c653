#pragma once

#include "OculantPlatform/Activity/ThroughputCounters.h"
#include "OculantPlatform/Foundation/JSON.h"

#include <optional>

namespace oculant {

// Read and written bytes of every disk, keyed by device.
struct DiskThroughputSource {
    // From /sys/block; absent when any disk's statistics cannot be read (never a partial map).
    static std::optional<ThroughputCountersByDevice> read();

    // One storage driver's statistics in the Mac's form, a dictionary with "Bytes (Read)" and
    // "Bytes (Write)": each must be a number (not a Boolean) that reads as an unsigned 64-bit
    // integer; absent when either is missing or unreadable.
    static std::optional<ThroughputCounters> decode(const JSON& statistics);
};

} // namespace oculant

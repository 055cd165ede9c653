#pragma once

#include "OculantPlatform/Activity/ThroughputCounters.h"

#include <optional>

namespace oculant {

// Turns successive readings of per-device byte counters into bytes per second.
struct ThroughputSampler {
    using Counters = ThroughputCountersByDevice;
    struct Reading {
        double at = 0; // uptime in seconds
        Counters counters;
    };
    std::optional<Reading> previous;

    // Read plus written bytes per second, summed over the devices present in both readings whose
    // counters did not go backwards; nothing for the first reading, an absent one (which also
    // forgets the previous), one not later than the previous, or when no device qualifies.
    // Two empty readings give 0.
    std::optional<double> sample(const std::optional<Counters>& counters, double uptime);
};

} // namespace oculant

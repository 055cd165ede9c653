#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>

namespace oculant {

// The cumulative bytes one device has read (received) and written (sent).
struct ThroughputCounters {
    std::uint64_t readBytes = 0;
    std::uint64_t writtenBytes = 0;

    friend bool operator==(const ThroughputCounters&, const ThroughputCounters&) = default;
};

// Turns successive readings of per-device byte counters into bytes per second.
struct ThroughputSampler {
    using Counters = std::map<std::string, ThroughputCounters>;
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

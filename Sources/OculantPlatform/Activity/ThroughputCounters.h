#pragma once

#include <cstdint>
#include <map>
#include <string>

namespace oculant {

// The cumulative bytes one device has read (received) and written (sent).
struct ThroughputCounters {
    std::uint64_t readBytes = 0;
    std::uint64_t writtenBytes = 0;

    friend bool operator==(const ThroughputCounters&, const ThroughputCounters&) = default;
};

// One reading of every device's counters, keyed by device.
using ThroughputCountersByDevice = std::map<std::string, ThroughputCounters>;

} // namespace oculant

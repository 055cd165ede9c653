/*
 * Computes combined read and write bytes per second from two successive counter snapshots. The
 * last accepted snapshot and its uptime are kept in `previous` between calls.
 */
#include "OculantCore/Triggers/ThroughputSampler.h"

#include <cmath>

namespace oculant {

std::optional<double> ThroughputSampler::sample(const std::optional<Counters>& counters, double uptime) {
    if (!counters || !std::isfinite(uptime)) {
        previous.reset();
        return std::nullopt;
    }
    // A reading that is not strictly later than the stored one replaces it, so the rate is never
    // divided by a zero or negative interval.
    if (!previous || !(uptime > previous->at)) {
        previous = Reading{uptime, *counters};
        return std::nullopt;
    }
    if (counters->empty() && previous->counters.empty()) {
        previous = Reading{uptime, *counters};
        return 0.0;
    }
    double sum = 0;
    bool contributed = false;
    for (const auto& [device, current] : *counters) {
        const auto before = previous->counters.find(device);
        if (before == previous->counters.end())
            continue;
        const ThroughputCounters& old = before->second;
        // A counter that went backwards drops only that device from the sum, so it never adds a
        // negative delta.
        if (current.readBytes < old.readBytes || current.writtenBytes < old.writtenBytes)
            continue;
        sum += static_cast<double>(current.readBytes - old.readBytes) +
               static_cast<double>(current.writtenBytes - old.writtenBytes);
        contributed = true;
    }
    const double elapsed = uptime - previous->at;
    // The new snapshot becomes the baseline even when no rate is returned. For example, 3000 bytes
    // over an elapsed 1.5 s gives 2000.
    previous = Reading{uptime, *counters};
    if (!contributed)
        return std::nullopt;
    const double rate = sum / elapsed;
    if (!std::isfinite(rate))
        return std::nullopt;
    return rate;
}

} // namespace oculant

#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

namespace oculant {

// Turns successive readings of the host's cumulative CPU tick counters into a busy percentage.
struct CPUUsageSampler {
    // Four 32-bit counters in the order user, system, idle, nice.
    std::optional<std::array<std::uint32_t, 4>> previous;

    // The busy percentage 0...100 since the previous reading, or nothing: for the first reading,
    // for a reading that is absent or not four counters long (which also forgets the previous
    // one), and when no tick passed. Counters that wrapped past 2^32 - 1 count their true growth.
    std::optional<double> sample(const std::optional<std::vector<std::uint32_t>>& readings);
};

} // namespace oculant

/*
 * Computes a CPU busy percentage from the differences between consecutive tick-counter readings.
 * The last well-formed reading is kept in previous for the next call.
 */
#include "OculantCore/Triggers/CPUUsageSampler.h"

namespace oculant {

std::optional<double> CPUUsageSampler::sample(const std::optional<std::vector<std::uint32_t>>& readings) {
    if (!readings || readings->size() != 4) {
        previous.reset();
        return std::nullopt;
    }
    const std::array<std::uint32_t, 4> current{(*readings)[0], (*readings)[1], (*readings)[2],
                                               (*readings)[3]};
    // The first reading, or the first after a reset, only seeds previous.
    if (!previous) {
        previous = current;
        return std::nullopt;
    }
    std::array<std::uint64_t, 4> deltas{};
    std::uint64_t total = 0;
    for (std::size_t i = 0; i < 4; ++i) {
        // Unsigned 32-bit subtraction is modulo 2^32.
        deltas[i] = static_cast<std::uint32_t>(current[i] - (*previous)[i]);
        total += deltas[i];
    }
    previous = current;
    if (total == 0)
        return std::nullopt;
    // The busy share is every tick except idle (index 2). Deltas of 30, 10, 60 and 0 total 100
    // with 60 idle, so the result is 40 percent.
    return static_cast<double>(total - deltas[2]) * 100.0 / static_cast<double>(total);
}

} // namespace oculant

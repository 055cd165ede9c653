#pragma once

#include "OculantPlatform/Activity/ThroughputCounters.h"

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>

namespace oculant {

// Received and sent bytes of every network interface that is up and running and not the
// loopback, keyed "<index>:<name>" (received bytes are `readBytes`).
struct NetworkThroughputSource {
    // From /proc/net/dev and /sys/class/net; absent when either cannot be read.
    static std::optional<ThroughputCountersByDevice> read();

    // The same from a routing-table interface listing in the Mac's layout (a run of
    // `if_msghdr2` messages, little-endian) with the interface names by index. Absent for a
    // malformed buffer; an empty map when no listed interface qualifies or has a name.
    static std::optional<ThroughputCountersByDevice>
    decode(std::span<const std::uint8_t> buffer, const std::map<std::uint16_t, std::string>& interfaceNames);
};

} // namespace oculant

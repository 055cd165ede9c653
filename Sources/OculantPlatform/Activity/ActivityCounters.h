#pragma once

#include "OculantPlatform/Activity/ThroughputCounters.h"

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace oculant {

// Where Linux keeps the cumulative counters behind the CPU and throughput samplers; tests point
// these at a fixture tree.
struct ActivityCounterPaths {
    std::filesystem::path procStat = "/proc/stat";
    std::filesystem::path netDev = "/proc/net/dev";
    std::filesystem::path netClass = "/sys/class/net";
    std::filesystem::path block = "/sys/block";
};

// One fresh look at the machine's cumulative activity counters, in the shapes the samplers take
// (the samplers and their wrap-around rules live with the triggers).
// Nothing is kept between calls; a reading that fails gives nothing.
struct ActivityCounters {
    // The host's CPU ticks as four 32-bit counters in the order user, system, idle, nice (each
    // modulo 2^32; the sampler takes the wrap into account).
    static std::optional<std::vector<std::uint32_t>> cpuTicks(const ActivityCounterPaths& paths = {});
    // Received and sent bytes of every network interface that is up and running and not the
    // loopback, keyed "<index>:<name>".
    static std::optional<ThroughputCountersByDevice> networkCounters(const ActivityCounterPaths& paths = {});
    // Read and written bytes of every disk (block devices backed by hardware; loop, RAM and
    // mapper devices are left out), keyed by device name. Nothing when any disk's statistics
    // cannot be read.
    static std::optional<ThroughputCountersByDevice> diskCounters(const ActivityCounterPaths& paths = {});

    // The parsing behind them, on the files' text.

    // The "cpu" line of /proc/stat: user (guest time included) → user; system, irq and softirq
    // → system; idle and iowait → idle; nice → nice. Steal time is not this machine's.
    static std::optional<std::vector<std::uint32_t>> parseCPUTicks(std::string_view procStat);

    struct InterfaceState {
        unsigned index = 0;
        unsigned flags = 0;   // IFF_* bits
        bool running = false; // the operational state is up (or unknown to the driver)
    };
    // /proc/net/dev with the state of each interface; interfaces without a known state are left
    // out. Nothing for a malformed text.
    static std::optional<ThroughputCountersByDevice>
    parseNetworkCounters(std::string_view netDev, const std::map<std::string, InterfaceState>& interfaces);

    // One /sys/block/<disk>/stat: sectors of 512 bytes read (field 3) and written (field 7).
    static std::optional<ThroughputCounters> parseDiskStat(std::string_view stat);
};

} // namespace oculant

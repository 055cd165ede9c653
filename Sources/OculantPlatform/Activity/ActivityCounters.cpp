/*
 * Reads Linux's cumulative CPU, network and disk counters from procfs and sysfs and turns them
 * into the shapes the samplers take. Each public reader loads its files through a size-bounded
 * quiet read, then hands the text to a static parser that tests can run on fixture text. A missing
 * file, a failed directory walk or malformed text yields nothing rather than a partial result.
 * Interfaces and block entries that don't qualify are skipped instead. Nothing is cached between
 * calls.
 */
#include "OculantPlatform/Activity/ActivityCounters.h"

#include "OculantPlatform/Foundation/Decimal.h"
#include "OculantPlatform/Foundation/Files.h"
#include "OculantPlatform/Foundation/Hex.h"
#include "OculantPlatform/Foundation/TextLines.h"

#include <net/if.h>

namespace oculant {

namespace {

// Small system files; anything larger is not what we expect.
constexpr std::size_t counterFileLimit = 1024 * 1024;

std::optional<std::string> readSmallFile(const std::filesystem::path& path) {
    return readBoundedFileQuietly(path, counterFileLimit);
}

// Strips only trailing newlines and spaces, enough for sysfs values such as "1\n" and for
// recognising blank lines.
std::string_view trimmed(std::string_view text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == ' '))
        text.remove_suffix(1);
    return text;
}

} // namespace

std::optional<std::vector<std::uint32_t>> ActivityCounters::parseCPUTicks(std::string_view procStat) {
    std::optional<std::vector<std::uint32_t>> result;
    // The callback returns true to go on to the next line and false to stop; only the aggregate
    // line whose first field is exactly "cpu" is used, not "cpu0".
    TextLines::forEach(procStat, [&](std::string_view line) {
        const auto parts = TextLines::fields(line);
        if (parts.empty() || parts[0] != "cpu")
            return true;
        // user nice system idle [iowait irq softirq steal guest guest_nice]
        std::uint64_t values[10] = {};
        // Fewer than four counters after the label stops the walk and leaves the result empty.
        if (parts.size() < 5)
            return false;
        // At most ten counters are read and absent optional ones stay zero. Steal, guest and
        // guest_nice are read but not used.
        for (std::size_t i = 1; i < parts.size() && i <= 10; ++i) {
            const auto value = Decimal::parse<std::uint64_t>(parts[i]);
            if (!value)
                return false;
            values[i - 1] = *value;
        }
        const std::uint64_t user = values[0];
        const std::uint64_t nice = values[1];
        const std::uint64_t system = values[2] + values[5] + values[6];
        const std::uint64_t idle = values[3] + values[4];
        // Example: "cpu 100 5 50 900 10 1 2 0 0 0" gives user 100, system 50+1+2=53, idle
        // 900+10=910, nice 5. The casts keep the low 32 bits of each sum.
        result =
            std::vector<std::uint32_t>{static_cast<std::uint32_t>(user), static_cast<std::uint32_t>(system),
                                       static_cast<std::uint32_t>(idle), static_cast<std::uint32_t>(nice)};
        // Only the first aggregate line counts; text without one gives nothing.
        return false;
    });
    return result;
}

std::optional<ThroughputCountersByDevice>
ActivityCounters::parseNetworkCounters(std::string_view netDev,
                                       const std::map<std::string, InterfaceState>& interfaces) {
    ThroughputCountersByDevice counters;
    bool malformed = false;
    int lineNumber = 0;
    TextLines::forEach(netDev, [&](std::string_view line) {
        if (++lineNumber <= 2)
            return true; // the two header lines
        if (trimmed(line).empty())
            return true;
        // A data line is "name: 16 counters"; counter 0 is bytes received and counter 8 is bytes
        // sent.
        const std::size_t colon = line.find(':');
        if (colon == std::string_view::npos) {
            malformed = true;
            return false;
        }
        const auto nameFields = TextLines::fields(line.substr(0, colon));
        const auto values = TextLines::fields(line.substr(colon + 1));
        if (nameFields.size() != 1 || values.size() < 16) {
            malformed = true;
            return false;
        }
        const auto received = Decimal::parse<std::uint64_t>(values[0]);
        const auto sent = Decimal::parse<std::uint64_t>(values[8]);
        if (!received || !sent) {
            malformed = true;
            return false;
        }
        const std::string name(nameFields[0]);
        const auto state = interfaces.find(name);
        // Interfaces absent from the state map are skipped, not treated as malformed.
        if (state == interfaces.end())
            return true;
        // Keeps only interfaces with IFF_UP set and IFF_LOOPBACK clear. Example: flags 0x1003
        // masked with 0x9 give 0x1, so the interface is kept; the loopback's 0x9 gives 0x9 and is
        // dropped.
        const bool upAndNotLoopback = (state->second.flags & (IFF_UP | IFF_LOOPBACK)) == IFF_UP;
        if (!upAndNotLoopback || !state->second.running || state->second.index == 0)
            return true;
        // The ifindex prefix gives the same name a different key when its index differs.
        counters[std::to_string(state->second.index) + ":" + name] = ThroughputCounters{*received, *sent};
        return true;
    });
    // Text of fewer than two lines lacks the headers and gives nothing; the headers alone give an
    // empty map.
    if (malformed || lineNumber < 2)
        return std::nullopt;
    return counters;
}

std::optional<ThroughputCounters> ActivityCounters::parseDiskStat(std::string_view stat) {
    const auto parts = TextLines::fields(trimmed(stat));
    if (parts.size() < 7)
        return std::nullopt;
    const auto readSectors = Decimal::parse<std::uint64_t>(parts[2]);
    const auto writtenSectors = Decimal::parse<std::uint64_t>(parts[6]);
    if (!readSectors || !writtenSectors)
        return std::nullopt;
    // Example: read sectors 8000 give 4096000 bytes; every device is counted in 512-byte sectors.
    return ThroughputCounters{*readSectors * 512, *writtenSectors * 512};
}

std::optional<std::vector<std::uint32_t>> ActivityCounters::cpuTicks(const ActivityCounterPaths& paths) {
    const auto text = readSmallFile(paths.procStat);
    if (!text)
        return std::nullopt;
    return parseCPUTicks(*text);
}

std::optional<ThroughputCountersByDevice>
ActivityCounters::networkCounters(const ActivityCounterPaths& paths) {
    const auto netDev = readSmallFile(paths.netDev);
    if (!netDev)
        return std::nullopt;
    std::map<std::string, InterfaceState> interfaces;
    std::error_code error;
    for (std::filesystem::directory_iterator it(paths.netClass, error), end; !error && it != end;
         it.increment(error)) {
        const std::string name = it->path().filename().string();
        const auto index = readSmallFile(it->path() / "ifindex");
        const auto flags = readSmallFile(it->path() / "flags");
        const auto operstate = readSmallFile(it->path() / "operstate");
        // An entry missing any of the three files stays out of the map, so its /proc/net/dev line
        // is later skipped.
        if (!index || !flags || !operstate)
            continue;
        std::string_view flagText = trimmed(*flags);
        // The flags file is hex with a "0x" prefix, which the hex parser is not given.
        if (flagText.substr(0, 2) == "0x")
            flagText.remove_prefix(2);
        const auto indexValue = Decimal::parse<std::uint64_t>(trimmed(*index));
        const auto flagValue = Hex::parse<std::uint64_t>(flagText);
        if (!indexValue || !flagValue)
            continue;
        const std::string_view state = trimmed(*operstate);
        interfaces[name] =
            InterfaceState{static_cast<unsigned>(*indexValue), static_cast<unsigned>(*flagValue),
                           state == "up" || state == "unknown"};
    }
    // An error in the directory walk gives nothing, even after some entries were read.
    if (error)
        return std::nullopt;
    return parseNetworkCounters(*netDev, interfaces);
}

std::optional<ThroughputCountersByDevice> ActivityCounters::diskCounters(const ActivityCounterPaths& paths) {
    ThroughputCountersByDevice counters;
    std::error_code error;
    for (std::filesystem::directory_iterator it(paths.block, error), end; !error && it != end;
         it.increment(error)) {
        // Disks have a device behind them; loop, RAM, zram and mapper devices do not.
        std::error_code ignored;
        // An error while checking is treated as no device, so the entry is skipped.
        if (!std::filesystem::exists(it->path() / "device", ignored))
            continue;
        const auto stat = readSmallFile(it->path() / "stat");
        // Unlike the network reading, one unreadable or malformed disk stat fails the whole
        // reading.
        if (!stat)
            return std::nullopt;
        const auto parsed = parseDiskStat(*stat);
        if (!parsed)
            return std::nullopt;
        counters[it->path().filename().string()] = *parsed;
    }
    if (error)
        return std::nullopt;
    return counters;
}

} // namespace oculant

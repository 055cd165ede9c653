/*
 * Walks a Mac interface listing message by message into per-interface byte counters; live reads go
 * to the platform counters instead.
 */
#include "OculantCore/Activity/NetworkThroughputSource.h"

#include "OculantPlatform/Activity/ActivityCounters.h"

namespace oculant {

namespace {

// The Mac's `if_msghdr2` message of an interface listing.
constexpr std::size_t headerSize = 160;
constexpr std::uint8_t interfaceInfoType = 18; // RTM_IFINFO2
constexpr std::uint8_t messageVersion = 5;     // RTM_VERSION
constexpr std::uint32_t flagMask = 0x49;       // IFF_UP | IFF_LOOPBACK | IFF_RUNNING
constexpr std::uint32_t upAndRunning = 0x41;   // IFF_UP | IFF_RUNNING
constexpr std::size_t receivedOffset = 96;     // if_data64.ifi_ibytes
constexpr std::size_t sentOffset = 104;        // if_data64.ifi_obytes

// Reads size bytes from offset as a little-endian unsigned integer: the bytes 0x10 0x01 give
// 0x0110, which is 272.
std::uint64_t little(std::span<const std::uint8_t> bytes, std::size_t offset, std::size_t size) {
    std::uint64_t value = 0;
    for (std::size_t i = 0; i < size; ++i)
        value |= static_cast<std::uint64_t>(bytes[offset + i]) << (8 * i);
    return value;
}

} // namespace

std::optional<ThroughputCountersByDevice> NetworkThroughputSource::read() { return ActivityCounters::networkCounters(); }

std::optional<ThroughputCountersByDevice>
NetworkThroughputSource::decode(std::span<const std::uint8_t> buffer,
                                const std::map<std::uint16_t, std::string>& interfaceNames) {
    ThroughputCountersByDevice counters;
    std::size_t offset = 0;
    // Each message opens with a 2-byte length, then a version byte and a type byte. Too few bytes
    // left, or a length outside 4 to left, rejects the buffer; the minimum of 4 keeps the loop
    // moving.
    while (offset < buffer.size()) {
        const std::size_t left = buffer.size() - offset;
        if (left < 4)
            return std::nullopt;
        const auto message = buffer.subspan(offset);
        const auto length = static_cast<std::size_t>(little(message, 0, 2));
        if (length < 4 || length > left)
            return std::nullopt;
        if (message[3] == interfaceInfoType) {
            // Other message types are skipped by their length. An info message shorter than the
            // header or of another version rejects the buffer.
            if (length < headerSize || message[2] != messageVersion)
                return std::nullopt;
            const auto flags = static_cast<std::uint32_t>(little(message, 8, 4));
            const auto index = static_cast<std::uint16_t>(little(message, 12, 2));
            const auto name = interfaceNames.find(index);
            // The mask takes the up, loopback and running bits, so only interfaces that are up,
            // running and not the loopback, and that have a known name, count; index 2 named en0
            // gives the key "2:en0".
            if ((flags & flagMask) == upAndRunning && name != interfaceNames.end())
                counters[std::to_string(index) + ":" + name->second] =
                    ThroughputCounters{little(message, receivedOffset, 8), little(message, sentOffset, 8)};
        }
        offset += length;
    }
    return counters;
}

} // namespace oculant

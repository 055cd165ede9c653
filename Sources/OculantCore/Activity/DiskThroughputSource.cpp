/*
 * Turns disk statistics into read and written byte counters. Live reads go to the platform
 * counters, and decode parses one driver's JSON dictionary through a strict count helper.
 */
#include "OculantCore/Activity/DiskThroughputSource.h"

#include "OculantPlatform/Activity/ActivityCounters.h"
#include "OculantPlatform/Foundation/JSONValue.h"

#include <cmath>

namespace oculant {

namespace {

// Reads one counter as uint64: unsigned values directly, signed ones only when not negative, and
// floats only when whole and in range. Anything else, or a missing key, is absent.
std::optional<std::uint64_t> count(const JSON& statistics, const char* key) {
    const auto found = statistics.find(key);
    if (found == statistics.end())
        return std::nullopt;
    const JSON& value = *found;
    if (value.is_number_unsigned())
        return value.get<std::uint64_t>();
    if (value.is_number_integer()) {
        const auto signedValue = value.get<std::int64_t>();
        return signedValue < 0 ? std::nullopt : std::optional<std::uint64_t>(signedValue);
    }
    if (value.is_number_float()) {
        // A whole number written as a float reads as that integer; a fraction does not read.
        const double number = value.get<double>();
        // The upper bound keeps the cast within what uint64_t can hold. For example, 1.0e3 reads
        // as 1000, while 2.5 and -1.0 do not read.
        if (!std::isfinite(number) || number < 0 || number != std::floor(number) || number >= 18446744073709551616.0)
            return std::nullopt;
        return static_cast<std::uint64_t>(number);
    }
    return std::nullopt; // Booleans, texts and everything else
}

} // namespace

std::optional<ThroughputCountersByDevice> DiskThroughputSource::read() { return ActivityCounters::diskCounters(); }

std::optional<ThroughputCounters> DiskThroughputSource::decode(const JSON& statistics) {
    if (!statistics.is_object())
        return std::nullopt;
    const auto readBytes = count(statistics, "Bytes (Read)");
    const auto writtenBytes = count(statistics, "Bytes (Write)");
    if (!readBytes || !writtenBytes)
        return std::nullopt;
    return ThroughputCounters{*readBytes, *writtenBytes};
}

} // namespace oculant

/*
 * Encodes a ProcessIdentity as a two-key JSON object and decodes it with strict integer checks.
 * Decoding throws JSONDecodeError for a non-object, a missing key or a value outside its integer
 * range.
 */
#include "OculantCore/Triggers/ProcessIdentity.h"

#include "OculantPlatform/Foundation/JSONValue.h"

#include <cmath>

namespace oculant {

namespace {

// Accepts unsigned integers, non-negative signed integers, and floats that are finite, whole and
// below 2^64. So 5.0 decodes as 5, while 5.5, -1 and 1e20 throw.
std::uint64_t unsignedInteger(const JSON& value, std::string_view context) {
    if (value.is_number_unsigned())
        return value.get<std::uint64_t>();
    if (value.is_number_integer() && value.get<std::int64_t>() >= 0)
        return static_cast<std::uint64_t>(value.get<std::int64_t>());
    if (value.is_number_float()) {
        const double d = value.get<double>();
        // The bound is 2^64 itself, the first double too large for uint64. Any whole double below
        // it converts without overflow.
        if (std::isfinite(d) && d >= 0 && d == std::trunc(d) && d < 18446744073709551616.0)
            return static_cast<std::uint64_t>(d);
    }
    throw JSONDecodeError("Expected an unsigned integer for " + std::string(context) + ".");
}

} // namespace

JSON ProcessIdentity::toJSON() const {
    JSON object = JSON::object();
    object["pid"] = pid;
    object["startedAtMicroseconds"] = startedAtMicroseconds;
    return object;
}

ProcessIdentity ProcessIdentity::fromJSON(const JSON& value) {
    json::requireObject(value, "process identity");
    ProcessIdentity identity;
    identity.pid = json::integer32(json::requireKey(value, "pid"), "pid");
    identity.startedAtMicroseconds =
        unsignedInteger(json::requireKey(value, "startedAtMicroseconds"), "startedAtMicroseconds");
    return identity;
}

} // namespace oculant

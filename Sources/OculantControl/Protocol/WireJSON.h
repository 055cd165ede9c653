#pragma once

#include "OculantPlatform/Foundation/JSONValue.h"

#include <concepts>
#include <string>
#include <string_view>

namespace oculant {

// A value that codes itself as JSON with a chosen date form.
template <typename T>
concept WireCodable = requires(const T& value, const JSON& json) {
    { value.toJSON(DateEncoding::since1970) } -> std::convertible_to<JSON>;
    { T::fromJSON(json, DateEncoding::since1970) } -> std::convertible_to<T>;
};

// The coding of the control wire and the agent run records: one compact line (no spaces, no
// line breaks), keys sorted by their bytes, dates as seconds since 1970, UUIDs upper-case,
// "/" written as "\/", absent optionals left out.
namespace WireJSON {

// Throws JSONEncodingError for a value that is not a finite number.
std::string encode(const JSON& value);

template <WireCodable T> std::string encode(const T& value) {
    return encode(value.toJSON(DateEncoding::since1970));
}

// Dates are read as seconds since 1970; unknown members are ignored. Throws JSONDecodeError
// for text that is not JSON or does not make a T, and, for a T that declares
// `refusesDuplicateKeys`, for text that names a member of one object twice (the general reader
// would keep the last).
template <WireCodable T> T decode(std::string_view bytes) {
    JSON value = parseJSON(bytes);
    if constexpr (requires { T::refusesDuplicateKeys; })
        requireUniqueKeys(bytes);
    return T::fromJSON(value, DateEncoding::since1970);
}

// Whether the text is one JSON value, alone but for white space, that the general reader takes
// (without building it).
bool isWellFormed(std::string_view bytes);

// Well-formed JSON text whose top-level object's member `key` (written without escapes) is cut
// out with the comma joining it to a neighbour; any other text unchanged.
std::string withoutTopLevelMember(std::string_view bytes, std::string_view key);

// A reply read as `decode` reads it, but without building its "snapshot" member: the text must
// still be well-formed JSON throughout, and the rest must make a reply; the snapshot's own
// members are not checked. For a caller that shows only the reply's id or message: a reply
// that starts a hold carries the whole state, thousands of holds with it.
template <WireCodable T> T decodeWithoutSnapshot(std::string_view bytes) {
    if (!isWellFormed(bytes))
        return decode<T>(bytes); // refused with the general reader's own words
    return decode<T>(withoutTopLevelMember(bytes, "snapshot"));
}

} // namespace WireJSON

} // namespace oculant

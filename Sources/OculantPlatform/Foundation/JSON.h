#pragma once

#include "OculantPlatform/Foundation/Date.h"
#include "OculantPlatform/Foundation/UUID.h"

#include <cstddef>
#include <cstdint>
#include <nlohmann/json_fwd.hpp>
#include <stdexcept>
#include <string>
#include <string_view>

namespace oculant {

// JSON values keep their keys in insertion (declaration) order; the writer can sort them. This
// header only names the type, which declarations need; code that builds or reads values includes
// "OculantPlatform/Foundation/JSONValue.h".
using JSON = nlohmann::ordered_json;

struct JSONWriteOptions {
    bool sortKeys = false;     // keys sorted by their UTF-8 bytes
    bool escapeSlashes = true; // "/" written as "\/"
    bool pretty = false;       // two-space indentation, "key" : value
};

class JSONEncodingError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Writes JSON text the way the stored files and the wire expect: integral doubles without a
// fraction (60, not 60.0), other numbers in their shortest round-trip form, non-ASCII text as
// UTF-8. Non-finite numbers cannot be written and throw JSONEncodingError.
std::string writeJSON(const JSON& value, const JSONWriteOptions& options = {});

// The writer's own pieces, for a caller that writes a value of a known shape without building
// it: a string, quoted and escaped, and a number, each exactly as writeJSON writes it.
void appendJSONString(std::string& out, std::string_view text, bool escapeSlashes = true);
// Throws JSONEncodingError for a non-finite number.
void appendJSONNumber(std::string& out, double number);

// A decoding failure: malformed text, a missing key or a value of the wrong type.
class JSONDecodeError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The deepest nesting of arrays and objects that parseJSON reads: "[[1]]" is two deep. Far
// beyond anything written by this program; a deeper value would exhaust the stack of the
// recursive walks over it (copies, comparisons, the writer).
inline constexpr std::size_t maximumJSONDepth = 512;

// Parses JSON text; throws JSONDecodeError on malformed input (a NUL byte anywhere included) and
// on arrays and objects nested deeper than maximumJSONDepth, which it finds before building any
// value. Never depends on the C locale. An object that names a member twice keeps the last.
JSON parseJSON(std::string_view text);

// Throws JSONDecodeError ("Duplicate key \"action\".") when an object anywhere in the JSON text
// `bytes` names one member twice, escapes read; text that is not JSON is left to the reader.
void requireUniqueKeys(std::string_view bytes);

// parseJSON for what is read back or taken in (stored files, imports, the control wire): a member
// named twice in one object is refused (requireUniqueKeys), never read as its last value.
JSON parseStoredJSON(std::string_view text);

// The two date forms: stored files count seconds since 2001, the wire and --json since 1970.
enum class DateEncoding { since2001, since1970 };

// Strict readers: a Boolean is only true/false, an integer rejects 1.5, a string is a string.
namespace json {
// A case with associated values is an object with exactly one key, the case's name; this is the
// refusal when an object has none of the names, or several.
inline constexpr const char* invalidKeyCount = "Invalid number of keys found, expected one.";

const JSON& requireObject(const JSON& value, std::string_view context = "value");
const JSON& requireKey(const JSON& object, std::string_view key);
const JSON* optionalKey(const JSON& object, std::string_view key); // absent or null → nullptr
std::string string(const JSON& value, std::string_view context = "value");
bool boolean(const JSON& value, std::string_view context = "value");
double number(const JSON& value, std::string_view context = "value");
std::int64_t integer(const JSON& value, std::string_view context = "value");
// An integer that fits 32 signed bits (a process id, say).
std::int32_t integer32(const JSON& value, std::string_view context = "value");
UUID uuid(const JSON& value, std::string_view context = "value");
// Dates as seconds since 2001 (stored files) or since 1970 (wire); both refuse non-finite and
// out-of-range values.
Date date2001(const JSON& value, std::string_view context = "value");
Date date1970(const JSON& value, std::string_view context = "value");
Date date(const JSON& value, DateEncoding encoding, std::string_view context = "value");
JSON encodeDate(Date date, DateEncoding encoding);
} // namespace json

} // namespace oculant

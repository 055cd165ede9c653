/*
 * Turns JSON values into text and back under the program's own rules. writeValue recurses over a
 * value and hands strings to writeString and floating-point numbers to writeDouble;
 * appendJSONString and appendJSONNumber expose those two pieces as they are. Reading runs
 * checkNestingDepth over the raw text before the library parser builds anything. parseStoredJSON
 * then makes a second pass with DuplicateKeyFinder, which only reports, so the value it returns is
 * the one parseJSON built. The readers in the json namespace check a value's type and range and
 * throw JSONDecodeError naming the context.
 */
#include "OculantPlatform/Foundation/JSON.h"

#include "OculantPlatform/Foundation/Hex.h"
#include "OculantPlatform/Foundation/JSONValue.h"
#include "OculantPlatform/Foundation/UTF8.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <optional>
#include <set>
#include <vector>

namespace oculant {

namespace {

// Text is written as UTF-8; bytes that are not well-formed UTF-8 (a name read from the system,
// say) become U+FFFD, so that no file is ever written that its own reader would refuse.
void writeString(std::string& out, std::string_view s, bool escapeSlashes) {
    out.push_back('"');
    // The index moves by hand: a well-formed multibyte sequence is copied whole and skipped, while
    // an ASCII byte takes one step before the switch.
    for (size_t i = 0; i < s.size();) {
        const unsigned char c = static_cast<unsigned char>(s[i]);
        if (c >= 0x80) {
            // Each byte outside a well-formed sequence becomes its own U+FFFD.
            const UTF8::Sequence sequence = UTF8::next(s.substr(i));
            if (sequence.wellFormed) {
                out.append(s, i, sequence.length);
                i += sequence.length;
            } else {
                out += UTF8::replacementCharacter;
                ++i;
            }
            continue;
        }
        ++i;
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '/':
            if (escapeSlashes)
                out += "\\/";
            else
                out.push_back('/');
            break;
        case '\b': out += "\\b"; break;
        case '\f': out += "\\f"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default:
            if (c < 0x20) {
                out += "\\u00";
                Hex::appendByte(out, c);
            } else {
                out.push_back(static_cast<char>(c));
            }
        }
    }
    out.push_back('"');
}

void writeDouble(std::string& out, double d) {
    if (!std::isfinite(d))
        throw JSONEncodingError("Unable to encode a non-finite number as JSON.");
    // Integral values below 9.0e18 in magnitude fit a long long, so 60.0 is written as "60";
    // 1.0e20 is integral but too large and goes to to_chars, as does 1.5.
    if (d == std::trunc(d) && std::fabs(d) < 9.0e18) {
        if (d == 0)
            d = 0; // no "-0"
        out += std::to_string(static_cast<long long>(d));
        return;
    }
    char buf[64];
    // to_chars without a format gives the shortest text that reads back to the same double, and it
    // never consults the locale; 64 bytes hold any such text.
    auto result = std::to_chars(buf, buf + sizeof buf, d);
    out.append(buf, result.ptr);
}

void newline(std::string& out, int depth) {
    out.push_back('\n');
    out.append(static_cast<size_t>(depth) * 2, ' ');
}

void writeValue(std::string& out, const JSON& v, const JSONWriteOptions& o, int depth) {
    switch (v.type()) {
    case JSON::value_t::null: out += "null"; break;
    case JSON::value_t::boolean: out += v.get<bool>() ? "true" : "false"; break;
    case JSON::value_t::number_integer: out += std::to_string(v.get<std::int64_t>()); break;
    case JSON::value_t::number_unsigned: out += std::to_string(v.get<std::uint64_t>()); break;
    case JSON::value_t::number_float: writeDouble(out, v.get<double>()); break;
    case JSON::value_t::string: writeString(out, v.get_ref<const std::string&>(), o.escapeSlashes); break;
    case JSON::value_t::array: {
        // An empty container is written as "[]" or "{}" even when pretty, so no newline or
        // indentation is left inside it.
        if (v.empty()) {
            out += "[]";
            break;
        }
        out.push_back('[');
        bool first = true;
        for (const auto& item : v) {
            if (!first)
                out.push_back(',');
            first = false;
            // With pretty set, {"a":[1]} becomes "{", then "  \"a\" : [", then "    1", then "
            // ]", then "}", each on its own line, two spaces per depth.
            if (o.pretty)
                newline(out, depth + 1);
            writeValue(out, item, o, depth + 1);
        }
        if (o.pretty)
            newline(out, depth);
        out.push_back(']');
        break;
    }
    case JSON::value_t::object: {
        if (v.empty()) {
            out += "{}";
            break;
        }
        // Pointers to each key and value let the members be reordered without copying them; the
        // object outlives this vector.
        std::vector<std::pair<const std::string*, const JSON*>> members;
        members.reserve(v.size());
        for (auto it = v.begin(); it != v.end(); ++it)
            members.emplace_back(&it.key(), &it.value());
        // std::string's operator< compares characters as unsigned bytes, which gives the UTF-8
        // byte order that sortKeys promises.
        if (o.sortKeys)
            std::stable_sort(members.begin(), members.end(),
                             [](const auto& a, const auto& b) { return *a.first < *b.first; });
        out.push_back('{');
        bool first = true;
        for (const auto& [key, value] : members) {
            if (!first)
                out.push_back(',');
            first = false;
            if (o.pretty)
                newline(out, depth + 1);
            writeString(out, *key, o.escapeSlashes);
            out += o.pretty ? " : " : ":";
            writeValue(out, *value, o, depth + 1);
        }
        if (o.pretty)
            newline(out, depth);
        out.push_back('}');
        break;
    }
    // Binary data and a discarded value have no JSON text, so they throw instead of writing
    // anything.
    case JSON::value_t::binary:
    case JSON::value_t::discarded: throw JSONEncodingError("Unable to encode this value as JSON.");
    }
}

std::string describe(std::string_view context) { return std::string(context); }

// Walks JSON text without building it and stops at the first member name that its object
// already has.
class DuplicateKeyFinder : public nlohmann::json_sax<JSON> {
  public:
    // Set to the first repeated name found; it stays empty when the text has no repeat or is not
    // JSON.
    std::optional<std::string> duplicate;

    bool null() override { return true; }
    bool boolean(bool) override { return true; }
    bool number_integer(number_integer_t) override { return true; }
    bool number_unsigned(number_unsigned_t) override { return true; }
    bool number_float(number_float_t, const string_t&) override { return true; }
    bool string(string_t&) override { return true; }
    bool binary(binary_t&) override { return true; }
    bool start_object(std::size_t) override {
        m_open.emplace_back(std::in_place);
        return true;
    }
    bool key(string_t& name) override {
        if (!m_open.back()->insert(name).second) {
            duplicate = name;
            return false;
        }
        return true;
    }
    bool end_object() override {
        m_open.pop_back();
        return true;
    }
    bool start_array(std::size_t) override {
        // An array pushes an empty entry so that every end_array and end_object pops exactly the
        // entry its own start pushed.
        m_open.emplace_back(std::nullopt);
        return true;
    }
    bool end_array() override {
        m_open.pop_back();
        return true;
    }
    // Malformed text stops the walk without recording a duplicate; reporting it is left to
    // parseJSON.
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override { return false; }

  private:
    // Each open container: the member names an object has had so far; nothing for an array.
    std::vector<std::optional<std::set<std::string>>> m_open;
};

// Refuses text whose arrays and objects nest deeper than maximumJSONDepth, in one pass without
// recursion. Brackets inside strings are text; a backslash in a string escapes the byte after
// it (a \uXXXX escape holds no quote or backslash of its own). On any prefix the parser
// accepts, the depth counted here is the parser's, so malformed text cannot build a deeper
// value before the parser refuses it.
void checkNestingDepth(std::string_view text) {
    std::size_t depth = 0;
    bool inString = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (inString) {
            // Skipping the byte after a backslash keeps an escaped quote, as in "\"", from ending
            // the string.
            if (c == '\\')
                ++i;
            else if (c == '"')
                inString = false;
            continue;
        }
        switch (c) {
        case '"': inString = true; break;
        case '[':
        case '{':
            // For "[[1]]" the depth reaches 1 and then 2; the error names the bracket's byte
            // counted from 1.
            if (++depth > maximumJSONDepth)
                throw JSONDecodeError("The data is nested too deeply to read (at byte " + std::to_string(i + 1) +
                                      ").");
            break;
        case ']':
        case '}':
            // A stray closing bracket is not counted below zero; the parser refuses such text
            // later.
            if (depth > 0)
                --depth;
            break;
        default: break;
        }
    }
}

} // namespace

void appendJSONString(std::string& out, std::string_view text, bool escapeSlashes) {
    writeString(out, text, escapeSlashes);
}

void appendJSONNumber(std::string& out, double number) {
    writeDouble(out, number);
}

std::string writeJSON(const JSON& value, const JSONWriteOptions& options) {
    std::string out;
    writeValue(out, value, options, 0);
    return out;
}

JSON parseJSON(std::string_view text) {
    // Before anything is built: a value too deep for the walks over it is never made.
    checkNestingDepth(text);
    // The general reader takes a NUL byte for the end of the text and would read only what
    // comes before it; JSON has no place for one, inside a string or outside.
    if (const auto at = text.find('\0'); at != std::string_view::npos)
        throw JSONDecodeError("The data isn't valid JSON (at byte " + std::to_string(at + 1) + ").");
    try {
        // The parser receives the iterators' full range; the NUL check above covers what that
        // parser would otherwise read past.
        return JSON::parse(text.begin(), text.end());
    } catch (const JSON::parse_error& e) {
        // The parser's byte position is reported as it gives it, so the message points at the
        // place where reading failed.
        throw JSONDecodeError("The data isn't valid JSON (at byte " + std::to_string(e.byte) + ").");
    } catch (const JSON::exception&) {
        throw JSONDecodeError("The data isn't valid JSON.");
    }
}

void requireUniqueKeys(std::string_view bytes) {
    DuplicateKeyFinder finder;
    // sax_parse returns early when the finder answers false, so the walk ends at the first
    // duplicate or the first malformed byte.
    JSON::sax_parse(bytes.begin(), bytes.end(), &finder);
    if (finder.duplicate)
        throw JSONDecodeError("Duplicate key \"" + *finder.duplicate + "\".");
}

JSON parseStoredJSON(std::string_view text) {
    // Parsing first means malformed text is reported by parseJSON with its byte position, before
    // the uniqueness pass walks the same text a second time.
    JSON value = parseJSON(text);
    requireUniqueKeys(text);
    return value;
}

namespace json {

const JSON& requireObject(const JSON& value, std::string_view context) {
    if (!value.is_object())
        throw JSONDecodeError("Expected an object for " + describe(context) + ".");
    return value;
}

const JSON& requireKey(const JSON& object, std::string_view key) {
    // With the default context, a non-object is reported as "Expected an object for value.".
    requireObject(object);
    auto it = object.find(key);
    if (it == object.end())
        throw JSONDecodeError("Missing key \"" + std::string(key) + "\".");
    return *it;
}

const JSON* optionalKey(const JSON& object, std::string_view key) {
    requireObject(object);
    auto it = object.find(key);
    // A member that is present but null counts as absent, so an optional field may be omitted or
    // written as null.
    if (it == object.end() || it->is_null())
        return nullptr;
    return &*it;
}

std::string string(const JSON& value, std::string_view context) {
    if (!value.is_string())
        throw JSONDecodeError("Expected a string for " + describe(context) + ".");
    return value.get<std::string>();
}

bool boolean(const JSON& value, std::string_view context) {
    if (!value.is_boolean())
        throw JSONDecodeError("Expected a Boolean for " + describe(context) + ".");
    return value.get<bool>();
}

double number(const JSON& value, std::string_view context) {
    if (!value.is_number())
        throw JSONDecodeError("Expected a number for " + describe(context) + ".");
    // An integer value is converted to double here, so 3 is read as 3.0.
    const double d = value.get<double>();
    if (!std::isfinite(d))
        throw JSONDecodeError("Expected a finite number for " + describe(context) + ".");
    return d;
}

std::int64_t integer(const JSON& value, std::string_view context) {
    if (value.is_number_integer()) {
        // The library's unsigned integers count as integers, so a value above INT64_MAX is refused
        // instead of wrapping to a negative number.
        if (value.is_number_unsigned() && value.get<std::uint64_t>() > static_cast<std::uint64_t>(INT64_MAX))
            throw JSONDecodeError("Number out of range for " + describe(context) + ".");
        return value.get<std::int64_t>();
    }
    if (value.is_number_float()) {
        const double d = value.get<double>();
        // A float is taken when it is integral and within the same 9.0e18 bound the writer uses:
        // 3.0 gives 3, while 1.5 and 1.0e19 are refused.
        if (std::isfinite(d) && d == std::trunc(d) && std::fabs(d) < 9.0e18)
            return static_cast<std::int64_t>(d);
    }
    throw JSONDecodeError("Expected an integer for " + describe(context) + ".");
}

std::int32_t integer32(const JSON& value, std::string_view context) {
    const std::int64_t number = integer(value, context);
    // 2147483648 passes integer() but is refused here, one above the 32-bit maximum.
    if (number < std::numeric_limits<std::int32_t>::min() || number > std::numeric_limits<std::int32_t>::max())
        throw JSONDecodeError("Number out of range for " + describe(context) + ".");
    return static_cast<std::int32_t>(number);
}

UUID uuid(const JSON& value, std::string_view context) {
    // A value that is not a string fails inside string() with its "Expected a string" message
    // before any UUID parsing starts.
    auto parsed = UUID::parse(string(value, context));
    if (!parsed)
        throw JSONDecodeError("Invalid UUID for " + describe(context) + ".");
    return *parsed;
}

Date date2001(const JSON& value, std::string_view context) {
    if (!value.is_number() || !isPlausibleDateValue(value.get<double>()))
        throw JSONDecodeError("Invalid date for " + describe(context) + ".");
    return Date{value.get<double>()};
}

Date date1970(const JSON& value, std::string_view context) {
    if (!value.is_number())
        throw JSONDecodeError("Invalid date for " + describe(context) + ".");
    // The Unix value is converted first, so both encodings are range-checked against the same
    // seconds-since-2001 value.
    const Date d = Date::fromUnix(value.get<double>());
    if (!isPlausibleDateValue(d.secondsSince2001))
        throw JSONDecodeError("Invalid date for " + describe(context) + ".");
    return d;
}

Date date(const JSON& value, DateEncoding encoding, std::string_view context) {
    return encoding == DateEncoding::since2001 ? date2001(value, context) : date1970(value, context);
}

JSON encodeDate(Date date, DateEncoding encoding) {
    return encoding == DateEncoding::since2001 ? date.secondsSince2001 : date.unixSeconds();
}

} // namespace json

} // namespace oculant

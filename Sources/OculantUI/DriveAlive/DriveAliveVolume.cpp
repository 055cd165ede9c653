/*
 * Checks, writes and reads one volume record: an id, a name, an absolute path, a mode and optional
 * grant bytes. isValid bounds each field by the type's maxima, and eligible says whether the
 * volume qualifies given whether the machine is awake. toJSON writes the grant as padded Base64
 * through encodeBase64, and fromJSON reads it back through decodeBase64, throwing JSONDecodeError
 * on malformed text. fromJSON does not call isValid, so callers check the parsed record
 * themselves.
 */
#include "OculantUI/DriveAlive/DriveAliveVolume.h"

#include "OculantPlatform/Foundation/Graphemes.h"

#include <algorithm>

namespace oculant {

namespace {

// Grants travel as standard padded Base64 text (RFC 4648 alphabet, no white space).
constexpr char base64Alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

std::string encodeBase64(const std::vector<std::uint8_t>& bytes) {
    std::string out;
    // Every three bytes, or fewer at the end, become four characters: 4 bytes reserve (4+2)/3*4 =
    // 8.
    out.reserve((bytes.size() + 2) / 3 * 4);
    for (std::size_t i = 0; i < bytes.size(); i += 3) {
        const std::size_t count = std::min<std::size_t>(3, bytes.size() - i);
        // Packs up to three bytes into 24 bits, first byte highest; missing bytes stay zero bits.
        std::uint32_t n = std::uint32_t{bytes[i]} << 16;
        if (count > 1)
            n |= std::uint32_t{bytes[i + 1]} << 8;
        if (count > 2)
            n |= bytes[i + 2];
        out += base64Alphabet[(n >> 18) & 63];
        out += base64Alphabet[(n >> 12) & 63];
        // One trailing byte ends its group with "==", two trailing bytes with a single "=".
        out += count > 1 ? base64Alphabet[(n >> 6) & 63] : '=';
        out += count > 2 ? base64Alphabet[n & 63] : '=';
    }
    return out;
}

// The 6-bit value of an alphabet character, or -1 for anything else, '=' included.
int base64Value(char c) {
    if (c >= 'A' && c <= 'Z')
        return c - 'A';
    if (c >= 'a' && c <= 'z')
        return c - 'a' + 26;
    if (c >= '0' && c <= '9')
        return c - '0' + 52;
    if (c == '+')
        return 62;
    if (c == '/')
        return 63;
    return -1;
}

std::optional<std::vector<std::uint8_t>> decodeBase64(std::string_view text) {
    // Every group must be whole; empty text decodes to no bytes.
    if (text.size() % 4 != 0)
        return std::nullopt;
    std::vector<std::uint8_t> out;
    out.reserve(text.size() / 4 * 3);
    for (std::size_t i = 0; i < text.size(); i += 4) {
        const bool lastGroup = i + 4 == text.size();
        int padding = 0;
        std::uint32_t n = 0;
        for (std::size_t j = 0; j < 4; ++j) {
            const char c = text[i + j];
            if (c == '=') {
                // Padding only closes the last group, and never more than two characters.
                if (!lastGroup || j < 2)
                    return std::nullopt;
                ++padding;
                // Padding shifts in zero bits so the real bytes stay at bits 16 and 8.
                n <<= 6;
                continue;
            }
            const int value = base64Value(c);
            // A real character after '=' in the group is refused, so "AB=C" fails.
            if (padding > 0 || value < 0)
                return std::nullopt;
            n = (n << 6) | static_cast<std::uint32_t>(value);
        }
        out.push_back(static_cast<std::uint8_t>(n >> 16));
        // One '=' leaves two bytes, two leave one.
        if (padding < 2)
            out.push_back(static_cast<std::uint8_t>(n >> 8));
        if (padding < 1)
            out.push_back(static_cast<std::uint8_t>(n));
    }
    return out;
}

} // namespace

bool DriveAliveVolume::isValid() const {
    if (id.empty() || id.size() > maximumIdentityBytes)
        return false;
    if (name.empty() || graphemeCount(name) > maximumNameLength)
        return false;
    // The path must be absolute and hold no NUL byte.
    if (path.empty() || path.front() != '/' || path.find('\0') != std::string::npos ||
        path.size() > maximumPathBytes)
        return false;
    // A missing grant passes.
    return !grant || grant->size() <= maximumGrantBytes;
}

// Awake, every mode qualifies; asleep, only always does, and inherit follows the default.
bool DriveAliveVolume::eligible(bool awake, bool defaultOnlyWhileAwake) const {
    if (awake)
        return true;
    switch (mode) {
    case DriveAliveMode::always:
        return true;
    case DriveAliveMode::inherit:
        return !defaultOnlyWhileAwake;
    case DriveAliveMode::awakeOnly:
        return false;
    }
    return false;
}

JSON DriveAliveVolume::toJSON() const {
    JSON object = JSON::object();
    object["id"] = id;
    object["name"] = name;
    object["path"] = path;
    object["mode"] = std::string(rawValue(mode));
    if (grant)
        object["grant"] = encodeBase64(*grant);
    return object;
}

DriveAliveVolume DriveAliveVolume::fromJSON(const JSON& value) {
    json::requireObject(value, "driveAlive volume");
    DriveAliveVolume volume;
    volume.id = json::string(json::requireKey(value, "id"), "driveAlive volume id");
    volume.name = json::string(json::requireKey(value, "name"), "driveAlive volume name");
    volume.path = json::string(json::requireKey(value, "path"), "driveAlive volume path");
    const auto mode = value.find("mode");
    // A mode that is not a string or not known becomes awakeOnly; an absent one leaves the
    // constructed value.
    if (mode != value.end())
        volume.mode =
            mode->is_string()
                ? driveAliveModeFrom(mode->get_ref<const std::string&>()).value_or(DriveAliveMode::awakeOnly)
                : DriveAliveMode::awakeOnly;
    if (const JSON* grant = json::optionalKey(value, "grant")) {
        volume.grant = decodeBase64(json::string(*grant, "driveAlive volume grant"));
        // Grant text that is not well-formed Base64 fails the whole record.
        if (!volume.grant)
            throw JSONDecodeError("Invalid Base64 data for driveAlive volume grant.");
    }
    return volume;
}

} // namespace oculant

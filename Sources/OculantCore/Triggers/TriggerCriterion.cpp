/*
 * Converts trigger criteria to and from their JSON form and defines the text-aware equality of
 * their payloads. The kind name table maps each `Kind` ordinal to the one member name that wraps a
 * payload. `toJSON` writes that wrapper around the object built by `payloadJSON`. `fromJSON` finds
 * the single recognised member and hands its value to `decodePayload`. That function reads the
 * payload through small accessors that fail the decode on a missing member or a wrong JSON type.
 */
#include "OculantCore/Triggers/TriggerCriterion.h"

#include "OculantPlatform/Foundation/Base64.h"
#include "OculantPlatform/Foundation/JSONValue.h"
#include "OculantPlatform/Foundation/TextEquality.h"

#include <array>

namespace oculant {

namespace {

// Entries must stay in the enum's order, because rawValue and kindFrom convert directly between
// array index and Kind.
constexpr std::array<std::string_view, TriggerCriterion::kindCount> kindNames{
    "application",    "process",     "processInstance",
    "schedule",       "power",       "battery",
    "displays",       "mirrored",    "network",
    "gateway",        "dns",         "wifi",
    "volume",         "audioOutput", "usb",
    "bluetooth",      "cpu",         "networkThroughput",
    "diskThroughput", "idle",
};

using Kind = TriggerCriterion::Kind;

// Payload members are required; a missing one or a wrong JSON type fails the decode.
const JSON& member(const JSON& payload, std::string_view key) {
    return json::requireKey(payload, key);
}
std::string text(const JSON& payload, std::string_view key) {
    return json::string(member(payload, key), key);
}
bool flag(const JSON& payload, std::string_view key) {
    return json::boolean(member(payload, key), key);
}
std::int64_t integer(const JSON& payload, std::string_view key) {
    return json::integer(member(payload, key), key);
}

// SSIDs are held as raw bytes and travel as Base64 text. Text that does not decode fails with a
// JSONDecodeError naming the key.
std::vector<std::uint8_t> bytes(const JSON& payload, std::string_view key) {
    auto decoded = base64Decode(text(payload, key));
    if (!decoded)
        throw JSONDecodeError("Invalid Base64 data for " + std::string(key) + ".");
    return *decoded;
}

// Builds the member object for whichever alternative the variant holds. The `if constexpr` chain
// selects one branch per alternative type at compile time.
JSON payloadJSON(const TriggerCriterion::Payload& payload) {
    JSON object = JSON::object();
    std::visit(
        [&](const auto& value) {
            using T = std::decay_t<decltype(value)>;
            if constexpr (std::is_same_v<T, TriggerCriterion::Application>) {
                object["bundleID"] = value.bundleID;
                object["frontmostOnly"] = value.frontmostOnly;
            } else if constexpr (std::is_same_v<T, TriggerCriterion::Process>) {
                object["name"] = value.name;
            } else if constexpr (std::is_same_v<T, TriggerCriterion::ProcessInstance>) {
                // Single unlabelled payloads go under "_0", the same key decodePayload reads back
                // for this kind, for schedule and for mirrored.
                object["_0"] = value.identity.toJSON();
            } else if constexpr (std::is_same_v<T, TriggerCriterion::Schedule>) {
                object["_0"] = value.schedule.toJSON();
            } else if constexpr (std::is_same_v<T, TriggerCriterion::Power>) {
                object["onBattery"] = value.onBattery;
            } else if constexpr (std::is_same_v<T, TriggerCriterion::Battery>) {
                object["minimum"] = value.minimum;
                object["maximum"] = value.maximum;
            } else if constexpr (std::is_same_v<T, TriggerCriterion::Displays>) {
                object["minimum"] = value.minimum;
                object["maximum"] = value.maximum;
                object["externalOnly"] = value.externalOnly;
            } else if constexpr (std::is_same_v<T, TriggerCriterion::Mirrored>) {
                object["_0"] = value.mirrored;
            } else if constexpr (std::is_same_v<T, TriggerCriterion::Network> ||
                                 std::is_same_v<T, TriggerCriterion::Gateway> ||
                                 std::is_same_v<T, TriggerCriterion::DNS>) {
                // Network, gateway and DNS share one shape, a single address text, so one branch
                // writes all three.
                object["address"] = value.address;
            } else if constexpr (std::is_same_v<T, TriggerCriterion::WiFi>) {
                object["ssid"] = base64Encode(value.ssid);
            } else if constexpr (std::is_same_v<T, TriggerCriterion::Volume>) {
                object["path"] = value.path;
            } else if constexpr (std::is_same_v<T, TriggerCriterion::AudioOutput>) {
                object["uid"] = value.uid;
                object["name"] = value.name;
            } else if constexpr (std::is_same_v<T, TriggerCriterion::USB>) {
                object["device"] = value.device.toJSON();
                object["name"] = value.name;
            } else if constexpr (std::is_same_v<T, TriggerCriterion::Bluetooth>) {
                // An absent Bluetooth device leaves the "device" member out entirely, and decoding
                // accepts its absence.
                if (value.device)
                    object["device"] = value.device->toJSON();
                object["name"] = value.name;
            } else if constexpr (std::is_same_v<T, TriggerCriterion::CPU>) {
                object["percent"] = value.percent;
                object["atLeast"] = value.atLeast;
            } else if constexpr (std::is_same_v<T, TriggerCriterion::NetworkThroughput> ||
                                 std::is_same_v<T, TriggerCriterion::DiskThroughput>) {
                object["kilobytesPerSecond"] = value.kilobytesPerSecond;
                object["atLeast"] = value.atLeast;
            } else {
                // Because of this assertion, the final branch rejects any alternative not handled
                // above. Adding a variant type without its own branch therefore fails to compile.
                static_assert(std::is_same_v<T, TriggerCriterion::Idle>);
                object["seconds"] = value.seconds;
                object["atLeast"] = value.atLeast;
            }
        },
        payload);
    return object;
}

// Rebuilds the payload for a kind already identified by fromJSON. The payload must itself be an
// object, and the kind's name labels the error otherwise.
TriggerCriterion decodePayload(Kind kind, const JSON& p) {
    json::requireObject(p, TriggerCriterion::rawValue(kind));
    switch (kind) {
    case Kind::application:
        return TriggerCriterion::Application{text(p, "bundleID"), flag(p, "frontmostOnly")};
    case Kind::process:
        return TriggerCriterion::Process{text(p, "name")};
    case Kind::processInstance:
        return TriggerCriterion::ProcessInstance{ProcessIdentity::fromJSON(member(p, "_0"))};
    case Kind::schedule:
        return TriggerCriterion::Schedule{WeeklySchedule::fromJSON(member(p, "_0"))};
    case Kind::power:
        return TriggerCriterion::Power{flag(p, "onBattery")};
    case Kind::battery:
        // Limits are read as integers. Only the idle threshold is read as a general number,
        // matching its double field.
        return TriggerCriterion::Battery{integer(p, "minimum"), integer(p, "maximum")};
    case Kind::displays:
        return TriggerCriterion::Displays{integer(p, "minimum"), integer(p, "maximum"),
                                          flag(p, "externalOnly")};
    case Kind::mirrored:
        return TriggerCriterion::Mirrored{flag(p, "_0")};
    case Kind::network:
        return TriggerCriterion::Network{text(p, "address")};
    case Kind::gateway:
        return TriggerCriterion::Gateway{text(p, "address")};
    case Kind::dns:
        return TriggerCriterion::DNS{text(p, "address")};
    case Kind::wifi:
        return TriggerCriterion::WiFi{bytes(p, "ssid")};
    case Kind::volume:
        return TriggerCriterion::Volume{text(p, "path")};
    case Kind::audioOutput:
        return TriggerCriterion::AudioOutput{text(p, "uid"), text(p, "name")};
    case Kind::usb:
        return TriggerCriterion::USB{USBDeviceIdentity::fromJSON(member(p, "device")), text(p, "name")};
    case Kind::bluetooth: {
        // This is the only payload member that decoding treats as optional. When it is absent, the
        // criterion carries no device.
        std::optional<BluetoothDeviceIdentity> device;
        if (const auto* value = json::optionalKey(p, "device"))
            device = BluetoothDeviceIdentity::fromJSON(*value);
        return TriggerCriterion::Bluetooth{std::move(device), text(p, "name")};
    }
    case Kind::cpu:
        return TriggerCriterion::CPU{integer(p, "percent"), flag(p, "atLeast")};
    case Kind::networkThroughput:
        return TriggerCriterion::NetworkThroughput{integer(p, "kilobytesPerSecond"), flag(p, "atLeast")};
    case Kind::diskThroughput:
        return TriggerCriterion::DiskThroughput{integer(p, "kilobytesPerSecond"), flag(p, "atLeast")};
    case Kind::idle:
        return TriggerCriterion::Idle{json::number(member(p, "seconds"), "seconds"), flag(p, "atLeast")};
    }
    // Reached only for a Kind value outside the enumerators, which no case covers.
    throw JSONDecodeError(json::invalidKeyCount);
}

} // namespace

// Indexes the table by ordinal, so the kind must be one of the twenty enumerators.
std::string_view TriggerCriterion::rawValue(Kind kind) {
    return kindNames[static_cast<std::size_t>(kind)];
}

// Linear search over the names. An unknown name gives nothing, which fromJSON uses to skip
// unrelated members.
std::optional<TriggerCriterion::Kind> TriggerCriterion::kindFrom(std::string_view raw) {
    for (std::size_t i = 0; i < kindNames.size(); ++i)
        if (kindNames[i] == raw)
            return static_cast<Kind>(i);
    return std::nullopt;
}

JSON TriggerCriterion::toJSON() const {
    JSON object = JSON::object();
    object[std::string(rawValue(kind()))] = payloadJSON(payload);
    return object;
}

TriggerCriterion TriggerCriterion::fromJSON(const JSON& value) {
    json::requireObject(value, "trigger criterion");
    std::optional<Kind> kind;
    const JSON* payload = nullptr;
    // Members that are not kind names are ignored, but a second kind name throws. So {"power":…,
    // "cpu":…} fails while {"power":…, "note":1} decodes as power.
    for (auto it = value.begin(); it != value.end(); ++it) {
        const auto named = kindFrom(it.key());
        if (!named)
            continue;
        if (kind)
            throw JSONDecodeError(json::invalidKeyCount);
        kind = named;
        payload = &it.value();
    }
    // An object with no kind name fails with the same key-count error.
    if (!kind)
        throw JSONDecodeError(json::invalidKeyCount);
    return decodePayload(*kind, *payload);
}

// Texts compare through textEquals rather than byte by byte, so canonically equivalent strings
// count as equal.
bool operator==(const TriggerCriterion::Application& a, const TriggerCriterion::Application& b) {
    return textEquals(a.bundleID, b.bundleID) && a.frontmostOnly == b.frontmostOnly;
}
bool operator==(const TriggerCriterion::Process& a, const TriggerCriterion::Process& b) {
    return textEquals(a.name, b.name);
}
bool operator==(const TriggerCriterion::Network& a, const TriggerCriterion::Network& b) {
    return textEquals(a.address, b.address);
}
bool operator==(const TriggerCriterion::Gateway& a, const TriggerCriterion::Gateway& b) {
    return textEquals(a.address, b.address);
}
bool operator==(const TriggerCriterion::DNS& a, const TriggerCriterion::DNS& b) {
    return textEquals(a.address, b.address);
}
bool operator==(const TriggerCriterion::Volume& a, const TriggerCriterion::Volume& b) {
    return textEquals(a.path, b.path);
}
bool operator==(const TriggerCriterion::AudioOutput& a, const TriggerCriterion::AudioOutput& b) {
    return textEquals(a.uid, b.uid) && textEquals(a.name, b.name);
}
// The device identities use their own equality; only the name goes through textEquals.
bool operator==(const TriggerCriterion::USB& a, const TriggerCriterion::USB& b) {
    return a.device == b.device && textEquals(a.name, b.name);
}
bool operator==(const TriggerCriterion::Bluetooth& a, const TriggerCriterion::Bluetooth& b) {
    return a.device == b.device && textEquals(a.name, b.name);
}

} // namespace oculant

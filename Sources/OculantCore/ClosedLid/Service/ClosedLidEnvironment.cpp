// One reading of the Mac's power, thermal and lid state for the safety rules.
#include "OculantCore/ClosedLid/Service/ClosedLidEnvironment.h"

#include "OculantPlatform/Foundation/JSONValue.h"
#include "OculantPlatform/Foundation/RawValueTable.h"

namespace oculant {

namespace {
// The strings follow the order in which each enum declares its cases, and they are the values
// written to and read from JSON.
constexpr detail::RawValueTable<ClosedLidPowerSource, 3> powerSources{{"ac", "battery", "unknown"}};
constexpr detail::RawValueTable<ClosedLidThermal, 5> thermals{
    {"nominal", "fair", "serious", "critical", "unknown"}};
} // namespace

std::string_view rawValue(ClosedLidPowerSource source) {
    return powerSources.rawValue(source);
}
std::optional<ClosedLidPowerSource> closedLidPowerSourceFrom(std::string_view raw) {
    return powerSources.from(raw);
}

std::string_view rawValue(ClosedLidThermal thermal) {
    return thermals.rawValue(thermal);
}
std::optional<ClosedLidThermal> closedLidThermalFrom(std::string_view raw) {
    return thermals.from(raw);
}

JSON ClosedLidEnvironment::toJSON() const {
    JSON object = JSON::object();
    // Both enums are always written as their raw strings, and lowPowerMode is always written; the
    // optional fields appear only when present.
    object["powerSource"] = std::string(rawValue(powerSource));
    if (batteryPercent)
        object["batteryPercent"] = *batteryPercent;
    object["lowPowerMode"] = lowPowerMode;
    object["thermal"] = std::string(rawValue(thermal));
    if (lidClosed)
        object["lidClosed"] = *lidClosed;
    return object;
}

ClosedLidEnvironment ClosedLidEnvironment::fromJSON(const JSON& value) {
    // powerSource, lowPowerMode and thermal are required keys. The key names are the ones toJSON
    // writes, so a written environment reads back equal.
    json::requireObject(value, "closed-lid environment");
    ClosedLidEnvironment environment;
    // closedLidPowerSourceFrom gives no case for a string outside the table, such as "solar".
    // decodeRawValue is handed the key name for its error.
    environment.powerSource = detail::decodeRawValue(json::requireKey(value, "powerSource"), "powerSource",
                                                     closedLidPowerSourceFrom);
    // An absent batteryPercent stays absent rather than becoming zero, so the governor's veto can
    // tell a missing reading from an empty battery.
    if (const auto* percent = json::optionalKey(value, "batteryPercent"))
        environment.batteryPercent = json::integer(*percent, "batteryPercent");
    environment.lowPowerMode = json::boolean(json::requireKey(value, "lowPowerMode"), "lowPowerMode");
    environment.thermal =
        detail::decodeRawValue(json::requireKey(value, "thermal"), "thermal", closedLidThermalFrom);
    if (const auto* lid = json::optionalKey(value, "lidClosed"))
        environment.lidClosed = json::boolean(*lid, "lidClosed");
    return environment;
}

} // namespace oculant

/*
 * Checks hold durations and labels against their limits and converts holds to and from JSON
 * objects. Labels are measured with isBoundedText and cut with graphemePrefix at the 200-character
 * limit, so a cut falls where a character ends. Optional fields are written only when present and
 * read only when their key exists, so a round trip keeps an absent value and false apart.
 */
#include "OculantCore/Holds/Hold.h"

#include "OculantPlatform/Foundation/Graphemes.h"
#include "OculantPlatform/Foundation/JSONValue.h"

#include <cmath>

namespace oculant {

bool isValidHoldDuration(double seconds) {
    // NaN fails isfinite, and zero and negative values are refused. Example: 315576000 passes,
    // 315576001 does not.
    return std::isfinite(seconds) && seconds > 0 && seconds <= maximumHoldDuration;
}

bool isBoundedLabel(std::string_view label) {
    return isBoundedText(label, maximumLabelLength);
}

bool boundLabel(std::string& label) {
    if (isBoundedLabel(label))
        return false;
    // The cut keeps at most maximumLabelLength characters and ends on a character boundary.
    label = graphemePrefix(label, maximumLabelLength);
    return true;
}

JSON Hold::toJSON(DateEncoding dates) const {
    JSON object = JSON::object();
    object["id"] = id.string();
    object["source"] = std::string(rawValue(source));
    object["label"] = label;
    object["createdAt"] = json::encodeDate(createdAt, dates);
    if (expiry)
        object["expiry"] = json::encodeDate(*expiry, dates);
    object["displayAwake"] = displayAwake;
    object["lowPowerOverride"] = lowPowerOverride;
    // A stored false is written as false; only an absent value is left out.
    if (batteryOverride)
        object["batteryOverride"] = *batteryOverride;
    if (closedLid)
        object["closedLid"] = *closedLid;
    return object;
}

Hold Hold::fromJSON(const JSON& value, DateEncoding dates) {
    json::requireObject(value, "hold");
    Hold hold;
    hold.id = json::uuid(json::requireKey(value, "id"), "id");
    hold.source = holdSourceFromJSON(json::requireKey(value, "source"));
    hold.label = json::string(json::requireKey(value, "label"), "label");
    // createdAt and expiry are read in the same encoding the caller passes, which must match how
    // they were written.
    hold.createdAt = json::date(json::requireKey(value, "createdAt"), dates, "createdAt");
    if (const auto* expiry = json::optionalKey(value, "expiry"))
        hold.expiry = json::date(*expiry, dates, "expiry");
    hold.displayAwake = json::boolean(json::requireKey(value, "displayAwake"), "displayAwake");
    hold.lowPowerOverride = json::boolean(json::requireKey(value, "lowPowerOverride"), "lowPowerOverride");
    if (const auto* battery = json::optionalKey(value, "batteryOverride"))
        hold.batteryOverride = json::boolean(*battery, "batteryOverride");
    if (const auto* lid = json::optionalKey(value, "closedLid"))
        hold.closedLid = json::boolean(*lid, "closedLid");
    return hold;
}

} // namespace oculant

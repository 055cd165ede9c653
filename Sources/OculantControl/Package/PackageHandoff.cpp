/*
 * Converts a PackageHandoff to and from a JSON object with four keys. The intent is stored as its
 * raw string and the date as seconds since 2001, and fromJSON reads them back the same way, so the
 * two methods must be changed together.
 */
#include "OculantControl/Package/PackageHandoff.h"

#include "OculantPlatform/Foundation/JSONValue.h"

namespace oculant {

JSON PackageHandoff::toJSON() const {
    JSON object = JSON::object();
    object["intent"] = std::string(rawValue(intent));
    object["appPath"] = appPath;
    object["preparedAt"] = json::encodeDate(preparedAt, DateEncoding::since2001);
    object["helperWasApproved"] = helperWasApproved;
    return object;
}

PackageHandoff PackageHandoff::fromJSON(const JSON& value) {
    json::requireObject(value, "package hand-off");
    // An intent string with no matching PackageIntent gives an empty result and is refused just
    // below.
    const auto intent = packageIntentFrom(json::string(json::requireKey(value, "intent"), "intent"));
    if (!intent)
        throw JSONDecodeError("Unknown package intent.");
    return PackageHandoff(*intent, json::string(json::requireKey(value, "appPath"), "appPath"),
                          json::date2001(json::requireKey(value, "preparedAt"), "preparedAt"),
                          json::boolean(json::requireKey(value, "helperWasApproved"), "helperWasApproved"));
}

} // namespace oculant

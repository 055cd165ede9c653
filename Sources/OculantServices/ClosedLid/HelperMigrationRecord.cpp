/*
 * Converts a helper-migration record to and from its JSON text: the outcome travels as its raw
 * string, the message as a plain string and the date as ISO 8601 text, all under fixed keys.
 */
#include "OculantServices/ClosedLid/HelperMigrationRecord.h"

#include "OculantPlatform/Foundation/JSONValue.h"
#include "OculantPlatform/Foundation/RawValueTable.h"

namespace oculant {

namespace {

// rawValue and outcomeFrom both read this one table, so changing a string changes what is written
// and which stored files still decode.
constexpr detail::RawValueTable<HelperMigrationRecord::Outcome, 4> outcomes{
    {"removed", "restoredSleep", "needsRestore", "failed"}};

} // namespace

std::string_view HelperMigrationRecord::rawValue(Outcome outcome) {
    return outcomes.rawValue(outcome);
}

std::optional<HelperMigrationRecord::Outcome> HelperMigrationRecord::outcomeFrom(std::string_view raw) {
    return outcomes.from(raw);
}

std::string HelperMigrationRecord::encoded() const {
    JSON object = JSON::object();
    object["outcome"] = std::string(rawValue(outcome));
    object["message"] = message;
    object["date"] = date.iso8601();
    return writeJSON(object);
}

HelperMigrationRecord HelperMigrationRecord::decode(std::string_view text) {
    const JSON value = parseJSON(text);
    json::requireObject(value, "helper-migration");
    HelperMigrationRecord record;
    record.outcome = detail::decodeRawValue(json::requireKey(value, "outcome"), "outcome", outcomeFrom);
    record.message = json::string(json::requireKey(value, "message"), "message");
    const auto date = Date::parseISO8601(json::string(json::requireKey(value, "date"), "date"));
    // An unparsable date throws, so a decoded record never keeps a default date.
    if (!date)
        throw JSONDecodeError("The date must be an ISO 8601 date-time.");
    record.date = *date;
    return record;
}

} // namespace oculant

/*
 * Converts an agent run record to and from its JSON object, with dates in the encoding the caller
 * chooses.
 */
#include "OculantControl/Agents/AgentRunRecord.h"

#include "OculantPlatform/Foundation/JSONValue.h"

namespace oculant {

JSON AgentRunRecord::toJSON(DateEncoding dates) const {
    JSON object = JSON::object();
    object["holdID"] = holdID.string();
    object["lastRenew"] = json::encodeDate(lastRenew, dates);
    // Absent optionals and a false leasePending leave their keys out, so a record sent through
    // fromJSON comes back equal.
    if (renewerPID)
        object["renewerPID"] = *renewerPID;
    if (renewerStartMicros)
        object["renewerStartMicros"] = *renewerStartMicros;
    if (hookRenewUntil)
        object["hookRenewUntil"] = json::encodeDate(*hookRenewUntil, dates);
    if (leasePending)
        object["leasePending"] = true;
    return object;
}

AgentRunRecord AgentRunRecord::fromJSON(const JSON& value, DateEncoding dates) {
    // A missing holdID or lastRenew, or any key of the wrong type, makes a json helper throw, so
    // no half-filled record is returned.
    json::requireObject(value, "agent run record");
    AgentRunRecord record;
    record.holdID = json::uuid(json::requireKey(value, "holdID"), "holdID");
    record.lastRenew = json::date(json::requireKey(value, "lastRenew"), dates, "lastRenew");
    if (const auto* pid = json::optionalKey(value, "renewerPID"))
        record.renewerPID = json::integer32(*pid, "renewerPID");
    if (const auto* start = json::optionalKey(value, "renewerStartMicros"))
        record.renewerStartMicros = json::integer(*start, "renewerStartMicros");
    if (const auto* until = json::optionalKey(value, "hookRenewUntil"))
        record.hookRenewUntil = json::date(*until, dates, "hookRenewUntil");
    // A present leasePending is read as written, so an explicit false decodes the same as an
    // absent key.
    if (const auto* pending = json::optionalKey(value, "leasePending"))
        record.leasePending = json::boolean(*pending, "leasePending");
    return record;
}

} // namespace oculant

/*
 * Measures a session's length, checks the rules a stored record keeps, and converts records to and
 * from JSON objects. Dates are written either as seconds since 2001 or as ISO 8601 text, chosen
 * per call; reading always expects seconds since 2001. The label check counts grapheme clusters
 * only when cheaper byte and code point counts cannot settle the answer.
 */
#include "OculantCore/History/SessionRecord.h"

#include "OculantCore/Holds/Hold.h"
#include "OculantPlatform/Foundation/Graphemes.h"
#include "OculantPlatform/Foundation/JSONValue.h"
#include "OculantPlatform/Foundation/UTF8.h"

#include <cmath>

namespace oculant {

namespace {

JSON encode(Date date, SessionDateEncoding dates) {
    if (dates == SessionDateEncoding::iso8601)
        return date.iso8601();
    return json::encodeDate(date, DateEncoding::since2001);
}

// Whether the text has at most `limit` user-perceived characters. A character takes at least one
// code point and a code point at least one byte, so most labels are settled without counting
// characters.
bool withinCharacterLimit(std::string_view text, std::size_t limit) {
    // Example: a label of 150 bytes is settled here against the limit of 200.
    if (text.size() <= limit)
        return true;
    std::size_t codePoints = 0;
    // Counts bytes that are not UTF-8 continuation bytes (10xxxxxx), which gives the code point
    // count only for valid UTF-8, hence the isValid check below.
    for (const char c : text)
        if ((static_cast<unsigned char>(c) & 0xC0) != 0x80)
            ++codePoints;
    if (codePoints <= limit && UTF8::isValid(text))
        return true;
    // Only invalid text, or text with more code points than the limit, reaches the full grapheme
    // count.
    return graphemeCount(text) <= limit;
}

} // namespace

double SessionRecord::duration() const {
    // A running session is measured up to its last checkpoint.
    const Date end = endedAt.value_or(lastObservedAt);
    const double seconds = end.since(startedAt);
    // A negative difference and NaN (from non-finite dates) both count as nothing.
    return seconds > 0 ? seconds : 0;
}

bool SessionRecord::valid() const {
    if (!withinCharacterLimit(label, maximumLabelLength))
        return false;
    if (!std::isfinite(startedAt.secondsSince2001) || !std::isfinite(lastObservedAt.secondsSince2001))
        return false;
    if (lastObservedAt < startedAt)
        return false;
    // A record holding only one of the two is refused.
    if (endedAt.has_value() != endReason.has_value())
        return false;
    if (endedAt && (!std::isfinite(endedAt->secondsSince2001) || *endedAt < startedAt))
        return false;
    return true;
}

JSON SessionRecord::toJSON(SessionDateEncoding dates) const {
    JSON object = JSON::object();
    object["id"] = id.string();
    object["holdID"] = holdID.string();
    object["source"] = std::string(rawValue(source));
    object["label"] = label;
    object["startedAt"] = encode(startedAt, dates);
    object["lastObservedAt"] = encode(lastObservedAt, dates);
    if (endedAt)
        object["endedAt"] = encode(*endedAt, dates);
    if (endReason)
        object["endReason"] = std::string(rawValue(*endReason));
    return object;
}

// endedAt and endReason are read independently, so a record holding only one of them still
// decodes; only valid() refuses it.
SessionRecord SessionRecord::fromJSON(const JSON& value) {
    json::requireObject(value, "session record");
    SessionRecord record;
    record.id = json::uuid(json::requireKey(value, "id"), "id");
    record.holdID = json::uuid(json::requireKey(value, "holdID"), "holdID");
    record.source = holdSourceFromJSON(json::requireKey(value, "source"));
    record.label = json::string(json::requireKey(value, "label"), "label");
    record.startedAt = json::date2001(json::requireKey(value, "startedAt"), "startedAt");
    record.lastObservedAt = json::date2001(json::requireKey(value, "lastObservedAt"), "lastObservedAt");
    if (const auto* ended = json::optionalKey(value, "endedAt"))
        record.endedAt = json::date2001(*ended, "endedAt");
    if (const auto* reason = json::optionalKey(value, "endReason")) {
        const auto parsed = holdEndReasonFrom(json::string(*reason, "endReason"));
        // A string that names no end reason is refused, just as an unknown source is.
        if (!parsed)
            throw JSONDecodeError("Unknown end reason.");
        record.endReason = *parsed;
    }
    return record;
}

} // namespace oculant

#pragma once

#include "OculantCore/History/SessionRecord.h"

#include <optional>
#include <string>
#include <string_view>

namespace oculant {

// One line of history.jsonl, read without building a JSON document.
struct SessionRecordLine {
    SessionRecord record;
    // The line holds exactly the bytes encodeSessionRecordLine(record) writes, so it can be
    // written again as it is.
    bool canonical = false;
};

// Reads a record line of the usual shape: one flat object without whitespace whose members are
// the record's own keys, each once, with string and number values, strings without \u escapes.
// Anything else gives nothing, and so does every line the general reader
// (SessionRecord::fromJSON of parseJSON) would refuse: the caller hands such lines to it, so
// odd lines decode, and fail, exactly as before. A line this reader accepts decodes to the
// record the general reader makes of it. Never throws.
std::optional<SessionRecordLine> readSessionRecordLine(std::string_view line);

// The record as one history.jsonl line, without the line feed: compact, keys sorted, dates as
// seconds since 2001. Throws JSONEncodingError.
std::string encodeSessionRecordLine(const SessionRecord& record);

} // namespace oculant

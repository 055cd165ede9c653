#pragma once

#include "OculantCore/Holds/EngineSnapshot.h"

#include <optional>
#include <string>
#include <string_view>

namespace oculant::HoldsJSON {

// The order a hold's members are written in: that of Hold::toJSON, or sorted by key as the
// wire writes every object.
enum class KeyOrder { declared, sorted };

// Appends the hold as writeJSON writes Hold::toJSON (slashes escaped), without building the
// value: the same bytes, made in one pass. Throws JSONEncodingError for a date that is not a
// finite number.
void appendHold(std::string& out, const Hold& hold, DateEncoding dates, KeyOrder order);

// Where the snapshot lies in the text: the whole text (holds.json), or the member "snapshot"
// of the top-level object (a control reply).
enum class Place { whole, replyMember };

// The snapshot read in one pass over the text, without building its JSON value. Gives a value
// only where the general reader (parseJSON, then EngineSnapshot::fromJSON) gives the same
// one; for anything else (text it refuses, a member missing or of another type, a key named
// twice, a snapshot member that is absent or null) it gives nothing, and the caller reads the
// text the general way, which says what is wrong in its own words.
std::optional<EngineSnapshot> readSnapshot(std::string_view text, DateEncoding dates, Place place);

} // namespace oculant::HoldsJSON

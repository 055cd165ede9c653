#pragma once

#include "OculantCore/Holds/HoldEndReason.h"
#include "OculantCore/Holds/HoldSource.h"
#include "OculantPlatform/Foundation/Date.h"
#include "OculantPlatform/Foundation/JSON.h"
#include "OculantPlatform/Foundation/UUID.h"

#include <optional>
#include <string>

namespace oculant {

// How a session record writes its dates: the history files count seconds since 2001, the
// export writes ISO 8601 text.
enum class SessionDateEncoding { since2001, iso8601 };

// One recorded session of a hold: from its start to its end, with the reason it ended. A
// running session has neither `endedAt` nor `endReason`.
struct SessionRecord {
    UUID id;
    UUID holdID;
    HoldSource source = HoldSource::manual;
    std::string label;
    Date startedAt;
    Date lastObservedAt;
    std::optional<Date> endedAt;
    std::optional<HoldEndReason> endReason;

    // Seconds from the start to the end (or the last checkpoint while running); never negative.
    double duration() const;

    // The rules a stored record must follow: a label of at most 200 characters, finite dates,
    // no checkpoint before the start, end date and reason both present or both absent, and an
    // end not before the start.
    bool valid() const;

    // An object with the field names as keys; "endedAt" and "endReason" left out when absent.
    JSON toJSON(SessionDateEncoding dates = SessionDateEncoding::since2001) const;
    // Reads a record with dates as seconds since 2001. Does not check `valid()`.
    // Throws JSONDecodeError.
    static SessionRecord fromJSON(const JSON& value);

    friend bool operator==(const SessionRecord&, const SessionRecord&) = default;
};

} // namespace oculant

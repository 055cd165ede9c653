// The closed-lid service's answer to one request.
#pragma once

#include "OculantCore/ClosedLid/Service/HelperState.h"
#include "OculantPlatform/Foundation/JSON.h"

#include <optional>
#include <string>

namespace oculant {

// The answer to one closed-lid request.
struct HelperReply {
    bool ok = false;
    std::optional<std::string> code;    // a HelperReplyCode raw value; absent when ok
    std::optional<std::string> message; // text for the user
    std::optional<HelperState> state;   // the state after the request; the service always fills it

    // Absent optionals are left out.
    JSON toJSON() const;
    // A missing or null optional gives absent; throws JSONDecodeError.
    static HelperReply fromJSON(const JSON& value);

    friend bool operator==(const HelperReply&, const HelperReply&) = default;
};

} // namespace oculant

// One request to the closed-lid service.
#pragma once

#include "OculantCore/ClosedLid/Service/ClosedLidPolicy.h"
#include "OculantCore/ClosedLid/Service/HelperAction.h"
#include "OculantCore/ClosedLid/Service/HelperIdentity.h"
#include "OculantPlatform/Foundation/JSON.h"
#include "OculantPlatform/Foundation/UUID.h"

#include <cstdint>
#include <optional>

namespace oculant {

// One request to the closed-lid service.
struct HelperRequest {
    HelperAction action = HelperAction::status;
    std::optional<UUID> leaseID;           // heartbeat, disable and sleep name their lease
    std::optional<ClosedLidPolicy> policy; // required by enable, ignored otherwise
    std::int64_t protocolVersion = HelperIdentity::protocolVersion;

    // Absent optionals are left out.
    JSON toJSON() const;
    // A missing or null optional gives absent; throws JSONDecodeError.
    static HelperRequest fromJSON(const JSON& value);

    friend bool operator==(const HelperRequest&, const HelperRequest&) = default;
};

} // namespace oculant

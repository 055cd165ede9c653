// The closed-lid service's state as one snapshot.
#pragma once

#include "OculantCore/ClosedLid/Service/ClosedLidEnvironment.h"
#include "OculantCore/ClosedLid/Power/ClosedLidReadback.h"
#include "OculantCore/ClosedLid/Service/ClosedLidStopReason.h"
#include "OculantCore/ClosedLid/Service/HelperIdentity.h"
#include "OculantCore/ClosedLid/Service/HelperPhase.h"
#include "OculantPlatform/Foundation/JSON.h"
#include "OculantPlatform/Foundation/UUID.h"

#include <cstdint>
#include <optional>
#include <string>

namespace oculant {

// The closed-lid service's state, made fresh for every reply. It also travels inside control
// replies. Equality over all twelve fields tells a client that something changed.
struct HelperState {
    std::int64_t protocolVersion = HelperIdentity::protocolVersion;
    std::string buildIdentity; // "local-sudo" for the in-process service
    UUID generation;           // random per service instance
    // The start-up or last reset confirmed normal sleep, and the readback matches the phase.
    bool ready = false;
    HelperPhase phase = HelperPhase::starting;
    bool enabled = false; // phase on, a lease active and the readback confirms it
    std::optional<UUID> leaseID;
    std::optional<double> leaseRemainingSeconds; // never below 0; absent without a lease
    ClosedLidReadback readback;
    ClosedLidEnvironment environment;
    std::optional<ClosedLidStopReason> stopReason; // why the last lease ended or was refused
    std::optional<std::string> message;            // the service's last failure text

    // Absent optionals are left out; `readback` and `environment` are always written.
    JSON toJSON() const;
    // A missing or null optional gives absent; throws JSONDecodeError.
    static HelperState fromJSON(const JSON& value);

    friend bool operator==(const HelperState&, const HelperState&) = default;
};

} // namespace oculant

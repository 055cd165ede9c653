#pragma once

#include "OculantPlatform/Foundation/Date.h"
#include "OculantPlatform/Foundation/JSON.h"
#include "OculantPlatform/Foundation/UUID.h"

#include <cstddef>
#include <cstdint>
#include <optional>

namespace oculant {

// What is kept about one agent run between invocations: the lease hold that belongs to it (or
// that a begin asked for and was not yet answered about), when it was last renewed, which
// detached renewer looks after it, and until when hook activity allows silent renewals. Stored as
// `agents/<agent>.<run>.json` in the state directory (wire coding).
struct AgentRunRecord {
    UUID holdID;
    Date lastRenew;
    std::optional<std::int32_t> renewerPID = std::nullopt;
    std::optional<std::int64_t> renewerStartMicros = std::nullopt; // so that a reused pid is not taken for it
    std::optional<Date> hookRenewUntil = std::nullopt;             // set by hook commands only
    // The lease under `holdID` was asked for and no answer has said yet whether it was made: the
    // next command of the run, or its renewer, asks for it again under the same id, which the
    // application carries out at most once.
    bool leasePending = false;

    // The largest record file read; a larger one counts as no record.
    static constexpr std::size_t fileLimit = 4096;

    // The keys are the field names; absent optionals are left out.
    JSON toJSON(DateEncoding dates) const;
    // holdID and lastRenew are required, the rest optional; unknown keys are ignored.
    // Throws JSONDecodeError.
    static AgentRunRecord fromJSON(const JSON& value, DateEncoding dates);

    friend bool operator==(const AgentRunRecord&, const AgentRunRecord&) = default;
};

} // namespace oculant

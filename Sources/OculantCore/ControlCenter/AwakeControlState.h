#pragma once

#include "OculantCore/Holds/EngineSnapshot.h"
#include "OculantPlatform/Foundation/Date.h"
#include "OculantPlatform/Foundation/JSON.h"

#include <cstdint>
#include <optional>
#include <vector>

namespace oculant {

// The application's awake state as the Control Center control sees it: a claim made by the
// process `appPID`, which counts only while that process runs.
struct AwakeControlState {
    static constexpr std::int64_t currentSchemaVersion = 1;

    std::int64_t schemaVersion = currentSchemaVersion;
    std::int32_t appPID = 0;
    bool automationPaused = false;
    bool hasIndefiniteHold = false;
    std::optional<Date> latestExpiry; // absent with an indefinite hold or no hold

    AwakeControlState() = default;
    // The record of a snapshot: whether any hold is indefinite, else the latest expiry.
    AwakeControlState(const EngineSnapshot& snapshot, std::int32_t appPID);
    // The same from the engine's own holds, without a snapshot's copy of them.
    AwakeControlState(const std::vector<Hold>& holds, bool automationPaused, std::int32_t appPID);

    // False when the host is not running; otherwise true for an indefinite hold, or while the
    // latest expiry lies after `at`.
    bool isAwake(Date at, bool hostIsRunning) const;

    // The five keys in declaration order, "latestExpiry" left out when absent, the date as
    // seconds since 2001.
    JSON toJSON() const;
    // Throws JSONDecodeError; does not check the schema version or the pid.
    static AwakeControlState fromJSON(const JSON& value);

    friend bool operator==(const AwakeControlState&, const AwakeControlState&) = default;
};

} // namespace oculant

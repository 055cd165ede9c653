#pragma once

#include "OculantCore/Holds/Hold.h"

#include <vector>

namespace oculant {

// The persisted and transmitted part of the engine: the content of holds.json and the
// snapshot of every control reply.
struct EngineSnapshot {
    std::vector<Hold> holds;
    bool automationPaused = false;

    JSON toJSON(DateEncoding dates) const;
    // Both keys are required. Throws JSONDecodeError.
    static EngineSnapshot fromJSON(const JSON& value, DateEncoding dates);

    friend bool operator==(const EngineSnapshot&, const EngineSnapshot&) = default;
};

} // namespace oculant

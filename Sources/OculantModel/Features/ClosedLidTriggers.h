#pragma once

#include "OculantPlatform/Foundation/UUID.h"

#include <optional>
#include <set>

namespace oculant {

// What the closed-lid feature asks of the trigger rules: which rule a hold belongs to, whether
// that rule is armed for closed lid, dropping armings, and the news that closed lid is free for
// the trigger pass again. Implemented by `TriggersFeature`.
class ClosedLidTriggers {
  public:
    virtual ~ClosedLidTriggers() = default;

    virtual std::optional<UUID> ruleHolding(UUID holdID) const = 0;
    virtual bool isArmed(UUID rule) const = 0;
    virtual void disarm() = 0;
    virtual void disarm(const std::set<UUID>& rules) = 0;
    virtual void closedLidSettled() = 0;
};

} // namespace oculant

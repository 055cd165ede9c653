#pragma once

#include "OculantCore/ClosedLid/Service/HelperState.h"
#include "OculantServices/ClosedLid/ClosedLidFailure.h"

#include <functional>
#include <optional>
#include <string>

namespace oculant {

struct ClosedLidPolicy;

// The application's controller of the one closed-lid lease, as the model uses it.
//
// Real implementation: `ClosedLidController` (over the in-process service). Stand-in:
// `UnavailableClosedLid`. Fake: `FakeClosedLid` in tests/support/FakeServices.h.
class ClosedLidControlling {
public:
    virtual ~ClosedLidControlling() = default;

    virtual const std::optional<HelperState>& state() const = 0;
    virtual bool busy() const = 0;
    virtual bool hasLease() const = 0;
    // True from the start of `enable` until it finishes.
    virtual bool pendingEnable() const = 0;
    // The description of the last failure; cleared by a successful status request, enable or end.
    virtual const std::optional<std::string>& lastError() const = 0;
    // Closed lid is armed: the controller holds a lease and the service last reported it on.
    bool active() const { return hasLease() && state() && state()->enabled; }

    // Starts the service's periodic work, when it has any; the model calls it when it begins.
    virtual void startService() {}

    // Each calls `completion` on the main thread with the failure, or nothing on success. A
    // cancelled failure means a later operation superseded this one.
    using Completion = std::function<void(std::optional<ClosedLidFailure> failure)>;
    virtual void enable(const ClosedLidPolicy& policy, Completion completion) = 0;
    virtual void heartbeat(Completion completion) = 0;
    virtual void disable(Completion completion) = 0;
    virtual void sleepNow(Completion completion) = 0;
    virtual void refresh(Completion completion) = 0;
    virtual void invalidate() = 0;

    // Set by the model: called after every change of the observed state above, and with the
    // text that says why a held lease ended without being asked to.
    std::function<void()> onChange;
    std::function<void(const std::string&)> onEnded;
};

} // namespace oculant

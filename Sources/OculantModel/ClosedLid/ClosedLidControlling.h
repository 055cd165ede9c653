#pragma once

#include "OculantCore/ClosedLid/HelperState.h"

#include <functional>
#include <optional>
#include <string>

namespace oculant {

struct ClosedLidPolicy;

// The application's controller of the one closed-lid lease, as the model uses it.
//
// Real implementation: `ClosedLidController` (to come). Stand-in while there is no closed-lid
// service: `UnavailableClosedLid`. Fake: `FakeClosedLid` in tests/support/FakeServices.h.
class ClosedLidControlling {
public:
    virtual ~ClosedLidControlling() = default;

    virtual const std::optional<HelperState>& state() const = 0;
    virtual bool busy() const = 0;
    virtual bool hasLease() const = 0;

    // Each calls `completion` on the main thread with an error text, or nothing on success.
    using Completion = std::function<void(std::optional<std::string> error)>;
    virtual void enable(const ClosedLidPolicy& policy, Completion completion) = 0;
    virtual void heartbeat(Completion completion) = 0;
    virtual void disable(Completion completion) = 0;
    virtual void sleepNow(Completion completion) = 0;
    virtual void refresh(Completion completion) = 0;
    virtual void invalidate() = 0;

    // Set by the model: called after every change of the observed state above, and with the
    // text that says why closed lid ended.
    std::function<void()> onChange;
    std::function<void(const std::string&)> onEnded;
};

} // namespace oculant

#pragma once

#include "OculantServices/ClosedLid/ClosedLidControlling.h"

namespace oculant {

// The closed-lid controller while this system has no closed-lid service: it never holds a
// lease, reports no service state, and refuses to enable with the service's own "not ready"
// answer. Every operation that would end closed lid succeeds at once, since nothing is on.
class UnavailableClosedLid final : public ClosedLidControlling {
public:
    const std::optional<HelperState>& state() const override { return m_state; }
    bool busy() const override { return false; }
    bool hasLease() const override { return false; }
    bool pendingEnable() const override { return false; }
    const std::optional<std::string>& lastError() const override { return m_lastError; }

    void enable(const ClosedLidPolicy& policy, Completion completion) override;
    void heartbeat(Completion completion) override;
    void disable(Completion completion) override;
    void sleepNow(Completion completion) override;
    void refresh(Completion completion) override;
    void invalidate() override {}

private:
    std::optional<HelperState> m_state;
    std::optional<std::string> m_lastError;
};

} // namespace oculant

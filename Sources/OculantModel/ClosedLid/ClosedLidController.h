#pragma once

#include "OculantCore/ClosedLid/ClosedLidPolicy.h"
#include "OculantCore/ClosedLid/HelperState.h"

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace oculant {

// The application's controller of the one closed-lid lease.
//
// This build has no closed-lid service behind it yet: the controller never holds a lease,
// reports no service state, and refuses to enable with the service's own "not ready" answer.
// Every operation that would end closed-lid succeeds at once, since nothing is on.
class ClosedLidController {
public:
    static std::unique_ptr<ClosedLidController> configured(const std::filesystem::path& stateDirectory);
    virtual ~ClosedLidController() = default;

    const std::optional<HelperState>& state() const { return m_state; }
    bool busy() const { return m_busy; }
    bool pendingEnable() const { return m_pendingEnable; }
    bool hasLease() const { return m_hasLease; }
    const std::optional<std::string>& lastError() const { return m_lastError; }

    std::function<void()> onChange;
    std::function<void(const std::string&)> onEnded;

    // Each calls `completion` on the main thread with an error text, or nothing on success.
    using Completion = std::function<void(std::optional<std::string> error)>;
    virtual void enable(const ClosedLidPolicy& policy, Completion completion);
    virtual void heartbeat(Completion completion);
    virtual void disable(Completion completion);
    virtual void sleepNow(Completion completion);
    virtual void refresh(Completion completion);
    virtual void invalidate();

protected:
    std::optional<HelperState> m_state;
    bool m_busy = false;
    bool m_pendingEnable = false;
    bool m_hasLease = false;
    std::optional<std::string> m_lastError;
};

} // namespace oculant

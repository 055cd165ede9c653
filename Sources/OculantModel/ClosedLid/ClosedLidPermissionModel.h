#pragma once

#include "OculantCore/ClosedLid/ClosedLidPermissionState.h"

#include <functional>
#include <optional>
#include <string>

namespace oculant {

// The closed-lid permission as the application sees it. Until the sudo-rule inspection and the
// administrator prompt exist on this system the state stays unchecked, refreshing finds nothing
// new, and setting up or removing the permission fails without changing anything, saying why.
class ClosedLidPermissionModel {
public:
    enum class Result { done, cancelled, failed };
    virtual ~ClosedLidPermissionModel() = default;

    const std::optional<ClosedLidPermissionState>& state() const { return m_state; }
    bool busy() const { return m_busy; }
    const std::optional<std::string>& lastError() const { return m_lastError; }

    // Each calls its completion on the main thread.
    virtual void refresh(std::function<void()> done) { done(); }
    virtual void install(std::function<void(Result)> done) {
        m_lastError = "Closed-lid permission can't be set up on this system yet.";
        done(Result::failed);
    }
    virtual void remove(std::function<void(Result)> done) {
        m_lastError = "Closed-lid permission can't be removed on this system yet.";
        done(Result::failed);
    }

protected:
    std::optional<ClosedLidPermissionState> m_state;
    bool m_busy = false;
    std::optional<std::string> m_lastError;
};

} // namespace oculant

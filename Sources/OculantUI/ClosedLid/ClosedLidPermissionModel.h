#pragma once

#include <functional>
#include <optional>
#include <string>

namespace oculant {

// The closed-lid permission as the application sees it. Until the sudo-rule inspection exists
// on this system the state stays unchecked and refreshing finds nothing new.
class ClosedLidPermissionModel {
public:
    enum class Result { done, cancelled, failed };
    virtual ~ClosedLidPermissionModel() = default;

    bool busy() const { return m_busy; }
    const std::optional<std::string>& lastError() const { return m_lastError; }

    // `done` runs on the main thread when the state has been read again.
    virtual void refresh(std::function<void()> done) { done(); }

protected:
    bool m_busy = false;
    std::optional<std::string> m_lastError;
};

} // namespace oculant

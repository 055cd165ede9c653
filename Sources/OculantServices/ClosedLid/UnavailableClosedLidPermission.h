#pragma once

#include "OculantServices/ClosedLid/ClosedLidPermissionManaging.h"

namespace oculant {

// The closed-lid permission while this system cannot inspect or change it: the state stays
// unchecked, refreshing finds nothing new, and setting up or removing the permission fails
// without changing anything, saying why.
class UnavailableClosedLidPermission final : public ClosedLidPermissionManaging {
public:
    const std::optional<ClosedLidPermissionState>& state() const override { return m_state; }
    bool busy() const override { return false; }
    const std::optional<std::string>& lastError() const override { return m_lastError; }
    const ClosedLidSessionGuard::Recovery& recovery() const override { return m_recovery; }

    void refresh(std::function<void()> done) override { done(); }
    void install(std::function<void(Result)> done) override {
        m_lastError = "Closed-lid permission can't be set up on this system yet.";
        done(Result::failed);
    }
    void remove(std::function<void(Result)> done) override {
        m_lastError = "Closed-lid permission can't be removed on this system yet.";
        done(Result::failed);
    }
    void restoreNormalSleep(std::function<void(Result)> done) override {
        m_lastError = "Normal sleep can't be restored on this system yet.";
        done(Result::failed);
    }

private:
    std::optional<ClosedLidPermissionState> m_state;
    std::optional<std::string> m_lastError;
    ClosedLidSessionGuard::Recovery m_recovery;
};

} // namespace oculant

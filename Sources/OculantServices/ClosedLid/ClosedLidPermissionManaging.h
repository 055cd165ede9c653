#pragma once

#include "OculantCore/ClosedLid/Permission/ClosedLidPermissionState.h"
#include "OculantCore/ClosedLid/Session/ClosedLidSessionGuard.h"

#include <functional>
#include <optional>
#include <string>

namespace oculant {

// The closed-lid permission as the application sees it: its state and the crash-recovery state of
// closed-lid sessions, and setting the permission up, removing it, and restoring normal sleep.
//
// Real implementation: `ClosedLidPermissionModel`. Stand-in where the permission cannot be
// inspected or changed: `UnavailableClosedLidPermission`. Fake: `FakeClosedLidPermission` in
// tests/support/FakeServices.h.
class ClosedLidPermissionManaging {
public:
    enum class Result { done, cancelled, failed };
    virtual ~ClosedLidPermissionManaging() = default;

    virtual const std::optional<ClosedLidPermissionState>& state() const = 0;
    virtual bool busy() const = 0;
    virtual const std::optional<std::string>& lastError() const = 0;
    virtual const ClosedLidSessionGuard::Recovery& recovery() const = 0;

    // Each calls its completion on the main thread.
    virtual void refresh(std::function<void()> done) = 0;
    virtual void install(std::function<void(Result)> done) = 0;
    virtual void remove(std::function<void(Result)> done) = 0;
    virtual void restoreNormalSleep(std::function<void(Result)> done) = 0;
};

} // namespace oculant

#pragma once

#include "OculantCore/ClosedLid/ClosedLidPermissionState.h"

#include <functional>
#include <optional>
#include <string>

namespace oculant {

// The closed-lid permission as the application sees it: its state, and setting it up or
// removing it.
//
// Real implementation: `ClosedLidPermissionModel` (to come). Stand-in while the sudo-rule
// inspection and the administrator prompt do not exist here: `UnavailableClosedLidPermission`.
// Fake: `FakeClosedLidPermission` in tests/support/FakeServices.h.
class ClosedLidPermissionManaging {
public:
    enum class Result { done, cancelled, failed };
    virtual ~ClosedLidPermissionManaging() = default;

    virtual const std::optional<ClosedLidPermissionState>& state() const = 0;
    virtual bool busy() const = 0;
    virtual const std::optional<std::string>& lastError() const = 0;

    // Each calls its completion on the main thread.
    virtual void refresh(std::function<void()> done) = 0;
    virtual void install(std::function<void(Result)> done) = 0;
    virtual void remove(std::function<void(Result)> done) = 0;
};

} // namespace oculant

#pragma once

#include "OculantModel/Updates/UpdateActivity.h"

#include <functional>

namespace oculant {

// The software-update coordinator.
//
// Real implementation: `AppUpdater` (to come). Stand-in while this system has no update
// driver: `NoUpdates`. Fake: `FakeUpdater` in tests/support/FakeServices.h.
class AppUpdating {
public:
    virtual ~AppUpdating() = default;

    // True while an update is being installed or the application relaunches for one.
    virtual bool blocksNewWork() const = 0;
    // Begins observing the model's update activity.
    virtual void start() = 0;

    // Set by the model: its change notice, and a reader of its update activity.
    std::function<void()> onChange;
    std::function<UpdateActivity()> activity = [] { return UpdateActivity::starting; };
};

} // namespace oculant

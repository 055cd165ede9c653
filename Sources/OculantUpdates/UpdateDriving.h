#pragma once

#include "OculantUpdates/UpdateDriverDelegate.h"

#include <functional>

namespace oculant {

// The software-update driver the update coordinator drives: it starts the update framework on
// demand, forwards the framework's questions to its delegate and reports its state changes.
// Main thread only.
//
// No real implementation: this build has no update framework, and
// `UpdateDriverFactory::makeDriver()` makes none. No stand-in: the coordinator runs without a
// driver. Fake: `FakeUpdateDriver` in tests/support/FakeUpdateDriver.h.
class UpdateDriving {
public:
    virtual ~UpdateDriving() = default;

    // The coordinator; not owned, cleared by setting nullptr.
    UpdateDriverDelegate* delegate = nullptr;
    // Called whenever `canCheckForUpdates` or `automaticallyChecksForUpdates` may have changed.
    std::function<void()> onChange;

    virtual bool canCheckForUpdates() const = 0;
    virtual bool automaticallyChecksForUpdates() const = 0;
    virtual void setAutomaticallyChecksForUpdates(bool enabled) = 0;
    // Starts the framework's updater; throws UpdateError when it cannot start.
    virtual void start() = 0;
    // A check the user started.
    virtual void checkForUpdates() = 0;
};

} // namespace oculant

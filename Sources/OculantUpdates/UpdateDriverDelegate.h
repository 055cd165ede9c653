#pragma once

#include "OculantUpdates/UpdateError.h"

#include <functional>
#include <optional>

namespace oculant {

// How a driver asks the update coordinator for permission and reports progress; called on the
// main thread.
//
// Real implementation: `AppUpdater`. No stand-in: the coordinator is always there. No fake: tests
// drive the real coordinator through `FakeUpdateDriver`.
class UpdateDriverDelegate {
public:
    virtual ~UpdateDriverDelegate() = default;

    // Returns to allow a check; throws UpdateError with one sentence to refuse it.
    virtual void mayCheckForUpdates() = 0;
    // True when the delegate keeps `install` and calls it later; false to install at once.
    virtual bool postponeInstallation(std::function<void()> install) = 0;
    // An update was found that the application announces itself.
    virtual void updateAvailable() = 0;
    // The framework is about to relaunch the application to finish an installation.
    virtual void updateWillRelaunch() = 0;
    // An update cycle ended, with its error when it failed.
    virtual void updateFinished(const std::optional<UpdateError>& error) = 0;
};

} // namespace oculant

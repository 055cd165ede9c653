#pragma once

#include "OculantServices/Updates/UpdateActivity.h"

#include <functional>
#include <optional>
#include <string>

namespace oculant {

// The software-update coordinator: whether updates exist in this build, whether a check may
// start now, the one status sentence the settings pages show, and whether an update being
// installed blocks new work. Main thread only.
//
// Real implementation: `AppUpdater` (without a driver where the launch or the build has none).
// Stand-in that never updates: `UnavailableUpdates`. Fake: `FakeUpdater` in tests/support/FakeServices.h.
class AppUpdating {
public:
    // The status sentence of a build without an update driver.
    static constexpr const char* unavailableText = "Updates aren't enabled in this test build.";

    virtual ~AppUpdating() = default;

    // True while an update is being installed or the application relaunches for one.
    virtual bool blocksNewWork() const = 0;
    // Begins observing the model's update activity.
    virtual void start() = 0;
    // Reads `activity` again and acts on it; the model calls it after its state changed.
    virtual void refreshActivity() = 0;

    // True when this build has an update driver.
    virtual bool isAvailable() const = 0;
    // Whether "Check for Updates…" may start a check now.
    virtual bool canCheckForUpdates() const = 0;
    // The driver found an update the user has not acted on yet.
    virtual bool hasUpdate() const = 0;
    // The last error of starting the driver or of an update cycle.
    virtual std::optional<std::string> errorMessage() const = 0;
    // The driver's automatic-check setting ("Check automatically").
    virtual bool automaticallyChecksForUpdates() const = 0;
    // The one sentence the settings pages show about updates.
    virtual std::string statusText() const = 0;

    // The user's "Check for Updates…".
    virtual void checkForUpdates() = 0;
    virtual void setAutomaticChecks(bool enabled) = 0;

    // Set by the model: its change notice, and a reader of its update activity.
    std::function<void()> onChange;
    std::function<UpdateActivity()> activity = [] { return UpdateActivity::starting; };
};

} // namespace oculant

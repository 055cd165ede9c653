#pragma once

#include "OculantServices/ClosedLid/HelperMigrationRecord.h"

#include <functional>
#include <optional>

namespace oculant {

// The one-time removal of the older privileged helper, run once after start-up.
//
// Real implementation: `HelperMigration`. Stand-in where no older helper can exist:
// `UnavailableHelperMigration`. Fake: `FakeHelperMigration` in tests/support/FakeServices.h.
class HelperMigrating {
public:
    virtual ~HelperMigrating() = default;

    virtual bool running() const = 0;
    // What the last pass did; none when it found nothing to do.
    virtual const std::optional<HelperMigrationRecord>& record() const = 0;

    // One removal pass; `done` runs on the main thread when it has finished.
    virtual void run(std::function<void()> done) = 0;
    // Normal sleep is back on after a manual restore: a record that said it still needed
    // restoring now says so.
    virtual void sleepRestored() = 0;
    // Forgets the record (the user has read it).
    virtual void dismiss() = 0;
    // The older helper's registration is enabled (the user approved it).
    virtual bool helperWasApproved() const = 0;
    // True unless the service manager says the older helper's job is absent; `done` runs on
    // the main thread.
    virtual void helperJobStillPresent(std::function<void(bool)> done) = 0;
};

} // namespace oculant

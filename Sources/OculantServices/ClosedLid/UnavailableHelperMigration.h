#pragma once

#include "OculantServices/ClosedLid/HelperMigrating.h"

namespace oculant {

// No older helper exists on this system, so a pass finds nothing to remove and records nothing.
class UnavailableHelperMigration final : public HelperMigrating {
public:
    bool running() const override { return false; }
    const std::optional<HelperMigrationRecord>& record() const override { return m_record; }
    void run(std::function<void()> done) override { done(); }
    void sleepRestored() override {}
    void dismiss() override {}
    bool helperWasApproved() const override { return false; }
    void helperJobStillPresent(std::function<void(bool)> done) override { done(false); }

private:
    std::optional<HelperMigrationRecord> m_record;
};

} // namespace oculant

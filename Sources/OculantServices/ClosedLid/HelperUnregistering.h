#pragma once

namespace oculant {

// The older privileged helper's registration with the system's service manager.
//
// Real implementation: `SystemHelperRegistration` (the simulated Mac's service manager; without
// one nothing is registered, so it stands in for itself). Fake: `Registration` in
// tests/OculantServices/ClosedLid/HelperMigrationTests.cpp.
class HelperUnregistering {
public:
    enum class Status { notRegistered, enabled, requiresApproval, notFound };
    virtual ~HelperUnregistering() = default;

    virtual Status status() const = 0;
    // Asks the system to unregister the helper. Blocks (call it off the main thread); throws an
    // exception whose text is the system's description of the failure.
    virtual void unregister() = 0;
};

} // namespace oculant

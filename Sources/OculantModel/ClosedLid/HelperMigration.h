#pragma once

#include "OculantPlatform/Foundation/Date.h"

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace oculant {

struct HelperMigrationRecord {
    enum class Outcome { removed, restoredSleep, needsRestore, failed };
    Outcome outcome = Outcome::removed;
    std::string message;
    Date date;
};

// The one-time removal of the older privileged helper. No older helper exists on this system
// yet, so a pass finds nothing to remove and records nothing.
class HelperMigration {
public:
    explicit HelperMigration(std::filesystem::path stateDirectory) : m_stateDirectory(std::move(stateDirectory)) {}
    virtual ~HelperMigration() = default;

    bool running() const { return m_running; }
    const std::optional<HelperMigrationRecord>& record() const { return m_record; }

    // One removal pass; `done` runs on the main thread when it has finished.
    virtual void run(std::function<void()> done) { done(); }

protected:
    std::filesystem::path m_stateDirectory;
    bool m_running = false;
    std::optional<HelperMigrationRecord> m_record;
};

} // namespace oculant

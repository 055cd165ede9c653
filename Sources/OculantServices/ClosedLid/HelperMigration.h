#pragma once

#include "OculantCore/ClosedLid/Power/ClosedLidReadback.h"
#include "OculantCore/Package/PackageHelperCheck.h"
#include "OculantServices/ClosedLid/BackgroundWork.h"
#include "OculantServices/ClosedLid/HelperMigrating.h"
#include "OculantServices/ClosedLid/HelperUnregistering.h"
#include "OculantPlatform/Foundation/Date.h"

#include "OculantPlatform/Simulation/SimulatedMac.h"

#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>

namespace oculant {

class Executor;

// Removes the privileged helper that earlier releases turned sleep off with, makes sure it did not
// leave system sleep turned off, and records the outcome in helper-migration.json in the state
// directory (written atomically, mode 0600). Lives on the main thread; its blocking calls
// (launchctl, unregistering, turning sleep back on) run on background threads.
class HelperMigration final : public HelperMigrating {
public:
    static constexpr std::string_view fileName = "helper-migration.json";
    static constexpr std::size_t fileLimit = 16384;
    static constexpr int defaultJobAttempts = 10;
    static constexpr double jobCheckInterval = 0.2;

    struct Collaborators {
        std::shared_ptr<HelperUnregistering> service;
        // Called on a background thread.
        std::function<PackageHelperCheck::JobState()> jobState;
        // The live and stored sleep setting; called on the main thread.
        std::function<ClosedLidReadback()> readPower;
        // Whether a closed-lid session marker of this application exists; main thread.
        std::function<bool()> hasSessionMarker;
        // Turns system sleep back on; true only when confirmed. Called on a background thread.
        std::function<bool()> revertSleep;
        // Runs the function on the main thread after the given seconds.
        std::function<void(double seconds, std::function<void()>)> sleep;
        int jobAttempts = defaultJobAttempts;
        // Seconds between the looks at a job that is still listed after unregistering.
        double jobInterval = jobCheckInterval;
        std::function<Date()> now;
    };

    // The application's: the service manager of the simulated Mac `root`, launchctl, the live
    // sleep setting, the session marker of `stateDirectory`, sudo, the executor's timers and the
    // wall clock; a job still listed is looked at again every `jobInterval` seconds.
    HelperMigration(Executor& executor, const std::filesystem::path& stateDirectory,
                    const SimulatedRoot& root, double jobInterval = jobCheckInterval);
    HelperMigration(Executor& executor, const std::filesystem::path& stateDirectory, Collaborators collaborators,
                    BackgroundWork background = backgroundThreads());
    ~HelperMigration() override;

    // A removal is under way: from unregistering until the outcome is recorded. The look that
    // finds nothing to remove (most starts) is no helper change and keeps closed lid available.
    bool running() const override { return m_removing; }
    const std::optional<HelperMigrationRecord>& record() const override { return m_record; }
    void run(std::function<void()> done) override;
    void sleepRestored() override;

    // Forgets the record and deletes the file; a failed deletion is ignored.
    void dismiss() override;
    bool needsAttention() const { return m_record && m_record->needsAttention(); }
    bool helperWasApproved() const override;
    // True unless launchctl says the job is absent; answers on the main thread.
    void helperJobStillPresent(std::function<void(bool)> done) override;

    const std::filesystem::path& file() const { return m_file; }

private:
    void confirmGone(int attempt, ClosedLidReadback before, std::optional<std::string> unregisterError,
                     std::function<void()> finish);
    void removed(ClosedLidReadback before, std::function<void()> finish);
    void save(HelperMigrationRecord::Outcome outcome, std::string message);
    template <typename Value>
    void inBackground(std::function<Value()> job, std::function<void(Value)> handle);

    Executor& m_executor;
    std::filesystem::path m_stateDirectory;
    std::filesystem::path m_file;
    Collaborators m_collaborators;
    BackgroundWork m_background;
    std::shared_ptr<HelperMigration*> m_self;

    std::optional<HelperMigrationRecord> m_record;
    bool m_running = false; // a pass is under way; a second one returns at once
    bool m_removing = false;
};

} // namespace oculant

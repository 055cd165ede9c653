/*
 * Removes an older privileged helper once and records what happened. A pass reads the helper's
 * registration, then its job state in the background, unregisters it in the background, and polls
 * until the job is gone. It then checks whether sleep was left off and, when no closed-lid session
 * explains that, tries to turn it back on. Background results come back through the executor and
 * are dropped once the object is gone, via a weak pointer to `m_self`. `m_running` refuses
 * overlapping passes, and the outcome is kept in memory and written to a file in the state
 * directory.
 */
#include "OculantServices/ClosedLid/HelperMigration.h"

#include "OculantCore/ClosedLid/Session/ClosedLidMarkerStore.h"
#include "OculantCore/ClosedLid/Power/NativeClosedLidPower.h"
#include "OculantCore/ClosedLid/Power/SerialPowerDriver.h"
#include "OculantCore/ClosedLid/Power/SudoPowerRunner.h"
#include "OculantPlatform/Foundation/Executor.h"
#include "OculantPlatform/Foundation/Files.h"
#include "OculantPlatform/Foundation/Log.h"
#include "OculantPlatform/Simulation/SimulatedAdministration.h"
#include "OculantPlatform/Simulation/SimulatedMac.h"

#include <exception>
#include <stdexcept>

namespace oculant {

namespace {

using Outcome = HelperMigrationRecord::Outcome;
using JobState = PackageHelperCheck::JobState;

// The messages saved with each outcome; `stillListed` stands in as the failure reason when
// unregistering raised no error of its own.
constexpr std::string_view removedText = "Removed the old background helper.";
constexpr std::string_view restoredText = "Removed the old background helper and turned normal sleep back on.";
constexpr std::string_view needsRestoreText =
    "Removed the old background helper, but it left sleep turned off. Use Restore normal sleep.";
constexpr std::string_view stillListed = "launchd still lists the job.";
constexpr std::string_view sleepBackOnText = "Normal sleep is back on.";

// Made on first use and shared by every migration object.
const Log& log() {
    static const Log instance("HelperMigration");
    return instance;
}

// Sleep is off, live or stored; an unread value is not.
bool showsSleepDisabled(const ClosedLidReadback& reading) {
    // Comparing with `true` makes an unread value count as not disabled, so an unreadable readback
    // never leads to a revert or keeps a needs-restore record.
    return reading.effectiveDisabled == true || reading.storedDisabled == true;
}

// The service manager of the simulated Mac; without one no helper is registered.
class SystemHelperRegistration final : public HelperUnregistering {
public:
  explicit SystemHelperRegistration(SimulatedRoot root) : m_root(std::move(root)) {}

  Status status() const override {
      const auto& root = m_root;
      // With no simulated Mac there is nothing to find, so `run` sees no registration and only
      // checks the job.
      if (!root)
          return Status::notFound;
      switch (SimulatedHelperJob::registrationIn(*root)) {
      case SimulatedHelperJob::Registration::notRegistered:
          return Status::notRegistered;
      case SimulatedHelperJob::Registration::enabled:
          return Status::enabled;
      case SimulatedHelperJob::Registration::requiresApproval:
          return Status::requiresApproval;
      case SimulatedHelperJob::Registration::notFound:
          return Status::notFound;
      }
      // Reached only for a value outside the listed registrations.
      return Status::notFound;
    }

    void unregister() override {
        // This error's text becomes the failure reason through the wrapper in `run`.
        if (!m_root)
            throw std::runtime_error("The helper isn't registered.");
        SimulatedHelperJob::unregisterIn(*m_root);
    }

  private:
    SimulatedRoot m_root;
};

HelperMigration::Collaborators liveCollaborators(Executor& executor,
                                                 const std::filesystem::path& stateDirectory,
                                                 const SimulatedRoot& root, double jobInterval) {
    HelperMigration::Collaborators collaborators;
    collaborators.service = std::make_shared<SystemHelperRegistration>(root);
    collaborators.jobState = [root] { return PackageHelperCheck::helperJobState(root); };
    collaborators.readPower = SystemClosedLidPowerReader::readback(root);
    // Read on each call, so `removed` sees whether a session is on at the moment it asks.
    collaborators.hasSessionMarker = [stateDirectory] {
        return ClosedLidMarkerStore::inDirectory(stateDirectory).read().has_value();
    };
    collaborators.revertSleep = [root] {
        try {
            SerialPowerDriver driver(std::make_shared<SudoPowerRunner>(root),
                                     SystemClosedLidPowerReader::readback(root));
            // Any failure to drive the power settings reads as not reverted; `removed` also checks
            // the readback again before calling sleep restored.
            return driver.setSleepDisabled(false).confirmedDisabled();
        } catch (const std::exception&) {
            return false;
        }
    };
    // Retries are scheduled on the executor, so they run where every other handler of this object
    // runs.
    collaborators.sleep = [&executor](double seconds, std::function<void()> then) {
        executor.schedule(seconds, std::move(then));
    };
    collaborators.now = [] { return Date::systemNow(); };
    collaborators.jobInterval = jobInterval;
    return collaborators;
}

} // namespace

HelperMigration::HelperMigration(Executor& executor, const std::filesystem::path& stateDirectory,
                                 const SimulatedRoot& root, double jobInterval)
    : HelperMigration(executor, stateDirectory, liveCollaborators(executor, stateDirectory, root, jobInterval)) {}

HelperMigration::HelperMigration(Executor& executor, const std::filesystem::path& stateDirectory,
                                 Collaborators collaborators, BackgroundWork background)
    : m_executor(executor), m_stateDirectory(stateDirectory), m_file(stateDirectory / std::string(fileName)),
      m_collaborators(std::move(collaborators)), m_background(std::move(background)),
      m_self(std::make_shared<HelperMigration*>(this)) {
    // Anything that does not read as a record leaves none, without a word.
    if (const auto text = readBoundedFileQuietly(m_file, fileLimit)) {
        // A record that fails to decode leaves none in memory; the file itself stays until the
        // next save or dismissal.
        try {
            m_record = HelperMigrationRecord::decode(*text);
        } catch (const std::exception&) {
        }
    }
}

HelperMigration::~HelperMigration() {
    // Dropped first so that a posted handler or pending retry finds its weak pointer expired and
    // does nothing.
    m_self.reset();
}

template <typename Value>
void HelperMigration::inBackground(std::function<Value()> job, std::function<void(Value)> handle) {
    std::weak_ptr<HelperMigration*> weak = m_self;
    Executor* executor = &m_executor;
    // The job runs on a background thread; its value is moved into a closure posted to the
    // executor, where the liveness check and the handler run.
    m_background([weak, executor, job = std::move(job), handle = std::move(handle)](std::stop_token) {
        Value value = job();
        executor->post([weak, handle, value = std::move(value)] {
            if (weak.lock())
                handle(value);
        });
    });
}

void HelperMigration::run(std::function<void()> done) {
    // 1. One migration at a time.
    if (m_running)
        return done();
    // `finish` clears both flags before calling `done`, so `done` may start another pass at once.
    m_running = true;
    auto finish = [this, done = std::move(done)] {
        m_running = false;
        m_removing = false;
        done();
    };
    // 2. The old helper's registration and its job are read, the job in the background.
    const auto status = m_collaborators.service->status();
    inBackground<JobState>(m_collaborators.jobState, [this, status, finish](JobState job) {
        // Only an enabled or approval-waiting registration counts; notRegistered and notFound do
        // not.
        const bool registered = status == HelperUnregistering::Status::enabled ||
                                status == HelperUnregistering::Status::requiresApproval;
        // 3. Nothing to remove: tidy a record a later pass no longer needs.
        if (!registered && job != JobState::loaded) {
            // Tidying happens only when the job is known absent: a failed record is always
            // dismissed, and a needs-restore record once the readback no longer shows sleep off.
            if (job == JobState::absent && m_record) {
                if (m_record->outcome == Outcome::failed ||
                    (m_record->outcome == Outcome::needsRestore && !showsSleepDisabled(m_collaborators.readPower())))
                    dismiss();
            }
            return finish();
        }
        // 4. The helper is unregistered in the background, with the power readback from before.
        m_removing = true;
        // Read before unregistering, so `removed` can tell whether sleep was off before the helper
        // went.
        const ClosedLidReadback before = m_collaborators.readPower();
        std::function<std::optional<std::string>()> unregister = [service = m_collaborators.service] {
            try {
                service->unregister();
            } catch (const std::exception& error) {
                // The error is kept as text rather than rethrown, because the job may still
                // disappear; it only becomes the reason if the job stays listed.
                return std::optional<std::string>(error.what());
            }
            return std::optional<std::string>();
        };
        inBackground<std::optional<std::string>>(unregister, [this, before, finish](std::optional<std::string> error) {
            // 5. Its job must then be gone.
            confirmGone(1, before, std::move(error), finish);
        });
    });
}

void HelperMigration::confirmGone(int attempt, ClosedLidReadback before, std::optional<std::string> unregisterError,
                                  std::function<void()> finish) {
    inBackground<JobState>(m_collaborators.jobState, [this, attempt, before, unregisterError,
                                                      finish](JobState job) {
        // Gone: the migration ends by what sleep reads now. Still listed: asked again after a pause.
        if (job == JobState::absent)
            return removed(before, finish);
        // Attempts start at 1, so with `jobAttempts` of 3 and `jobInterval` of 2 the job is
        // checked about 0, 2 and 4 seconds after unregistering, then the pass fails.
        if (attempt < m_collaborators.jobAttempts) {
            // Each retry re-checks liveness, since the object may be destroyed during the pause.
            std::weak_ptr<HelperMigration*> weak = m_self;
            m_collaborators.sleep(m_collaborators.jobInterval, [this, weak, attempt, before, unregisterError, finish] {
                if (weak.lock())
                    confirmGone(attempt + 1, before, unregisterError, finish);
            });
            return;
        }
        // Still listed after the last attempt: the migration failed, and says how to finish it.
        const std::string reason = unregisterError.value_or(std::string(stillListed));
        log().error("Helper still present after unregister: {}", reason);
        save(Outcome::failed, "Oculant couldn't remove its old background helper (" + reason +
                                  "). Turn off Oculant under Login Items & Extensions in System Settings.");
        finish();
    });
}

void HelperMigration::removed(ClosedLidReadback before, std::function<void()> finish) {
    // No revert when sleep was not off before, is not off now, or a session marker shows the off
    // state is ours; each case records a plain removal.
    if (!showsSleepDisabled(before) || !showsSleepDisabled(m_collaborators.readPower()) ||
        m_collaborators.hasSessionMarker()) {
        save(Outcome::removed, std::string(removedText));
        return finish();
    }
    // The helper left sleep off and no closed-lid session of ours explains it.
    inBackground<bool>(m_collaborators.revertSleep, [this, finish](bool reverted) {
        // Restored only when the revert reported success and a fresh readback no longer shows
        // sleep off; otherwise the user is asked to restore it.
        if (reverted && !showsSleepDisabled(m_collaborators.readPower()))
            save(Outcome::restoredSleep, std::string(restoredText));
        else
            save(Outcome::needsRestore, std::string(needsRestoreText));
        finish();
    });
}

void HelperMigration::sleepRestored() {
    // Only a needs-restore record changes, and it gets a new timestamp; any other record or none
    // is left as it is.
    if (m_record && m_record->outcome == Outcome::needsRestore)
        save(Outcome::restoredSleep, std::string(sleepBackOnText));
}

void HelperMigration::dismiss() {
    m_record.reset();
    std::error_code ignored;
    // A missing file or a failed removal is ignored; the in-memory record is already gone.
    std::filesystem::remove(m_file, ignored);
}

bool HelperMigration::helperWasApproved() const {
    // A registration still waiting for approval does not count as approved.
    return m_collaborators.service->status() == HelperUnregistering::Status::enabled;
}

void HelperMigration::helperJobStillPresent(std::function<void(bool)> done) {
    // Any state other than absent, loaded included, counts as still present.
    inBackground<JobState>(m_collaborators.jobState,
                           [done = std::move(done)](JobState job) { done(job != JobState::absent); });
}

void HelperMigration::save(Outcome outcome, std::string message) {
    // The page and the status line see the outcome at once, whatever happens to the file.
    m_record = HelperMigrationRecord{outcome, std::move(message), m_collaborators.now()};
    try {
        // The state directory is created on each save, so a first save works even when it does not
        // exist yet.
        createDirectoryChain(m_stateDirectory);
        writeFileAtomically(m_file, m_record->encoded());
    } catch (const std::exception& error) {
        log().error("Couldn't save the migration result: {}", error.what());
    }
}

} // namespace oculant

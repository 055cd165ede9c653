#include "OculantServices/DriveAlive/DriveAliveController.h"

#include "OculantServices/DriveAlive/DriveAliveError.h"
#include "OculantServices/DriveAlive/NativeDriveAlive.h"
#include "OculantPlatform/Foundation/Clock.h"
#include "OculantPlatform/Foundation/FailureText.h"
#include "OculantPlatform/Foundation/Executor.h"

#include <algorithm>
#include <mutex>
#include <set>
#include <stop_token>
#include <thread>
#include <utility>

namespace oculant {

// One run over the volumes that were due when it started.
struct DriveAliveController::Batch {
    std::vector<DriveAliveVolume> volumes;
    std::size_t next = 0;
    int generation = 0;
    bool cancelled = false;
    std::function<void()> cancelPulse; // of the pulse in flight
};

namespace {

std::set<std::string> idsOf(const std::vector<DriveAliveVolume>& volumes) {
    std::set<std::string> ids;
    for (const auto& volume : volumes)
        ids.insert(volume.id);
    return ids;
}

std::string describeWriteFailure(const std::exception_ptr& failure) {
    return failureText(failure, DriveAliveError::posix(0).errorDescription());
}

// The executor that a worker's result goes to, until the pulse function that started the worker
// is gone.
struct Mailbox {
    std::mutex mutex;
    Executor* executor = nullptr;

    void post(std::function<void()> work) {
        std::lock_guard lock(mutex);
        if (executor != nullptr)
            executor->post(std::move(work));
    }
};

// The worker of the pulse in flight. A worker ends by posting its result, and the next pulse
// starts only after that result arrived, so joining it then waits for nothing; one still
// running when the controller goes (a volume that hangs) is let go, its result dropped.
struct PulseWorkers {
    std::shared_ptr<Mailbox> mailbox = std::make_shared<Mailbox>();
    std::jthread worker;

    ~PulseWorkers() {
        {
            std::lock_guard lock(mailbox->mutex);
            mailbox->executor = nullptr;
        }
        if (worker.joinable()) {
            worker.request_stop();
            worker.detach();
        }
    }
};

} // namespace

DriveAliveController::DriveAliveController(Executor& executor)
    : DriveAliveController(
          executor, [] { return SystemClock::shared().uptime(); }, workerPulse(executor), executorSchedule(executor)) {}

DriveAliveController::DriveAliveController(Executor& executor, ClockFunction clock, Pulse pulse, Schedule schedule)
    : m_executor(executor), m_clock(std::move(clock)), m_pulse(std::move(pulse)), m_schedule(std::move(schedule)),
      m_self(std::make_shared<DriveAliveController*>(this)) {}

DriveAliveController::~DriveAliveController() {
    stop();
}

DriveAliveController::Schedule DriveAliveController::executorSchedule(Executor& executor) {
    return [&executor](double delaySeconds, std::function<void()> fire) -> std::function<void()> {
        const TimerID timer = executor.schedule(delaySeconds, std::move(fire));
        return [&executor, timer] { executor.cancel(timer); };
    };
}

DriveAliveController::Pulse DriveAliveController::workerPulse(Executor& executor) {
    auto workers = std::make_shared<PulseWorkers>();
    workers->mailbox->executor = &executor;
    return [workers](const DriveAliveVolume& volume, PulseCompletion finished) -> std::function<void()> {
        if (workers->worker.joinable())
            workers->worker.join();
        workers->worker = std::jthread(
            [mailbox = workers->mailbox, volume, finished = std::move(finished)](std::stop_token stop) {
                std::exception_ptr failure;
                try {
                    NativeDriveAlive::pulse(volume, stop);
                } catch (...) {
                    failure = std::current_exception();
                }
                mailbox->post([finished, failure] { finished(failure); });
            });
        return [stop = workers->worker.get_stop_source()]() mutable { stop.request_stop(); };
    };
}

void DriveAliveController::configure(const DriveAliveSettings& settings, bool awake, bool paused) {
    // 1. Nothing after stop.
    if (m_stopped)
        return;
    // 2. Nothing to do when neither the settings nor the eligible volumes changed.
    std::vector<DriveAliveVolume> eligible = settings.eligibleVolumes(awake, paused);
    const bool settingsUnchanged = settings == m_settings;
    if (settingsUnchanged && eligible == m_eligibleVolumes)
        return;

    // 3. The new settings and volumes are kept.
    const std::set<std::string> previousIDs = idsOf(m_eligibleVolumes);
    const std::set<std::string> newIDs = idsOf(eligible);
    m_settings = settings;
    m_eligibleVolumes = std::move(eligible);

    // 4. The timer goes; the next start sets it again.
    invalidateTimer();

    // 5. Eligibility alone changed: only a pulse for a volume that left is abandoned.
    if (settingsUnchanged) {
        if (m_currentVolumeID && !newIDs.contains(*m_currentVolumeID))
            cancelRunningBatch();
    } else {
        ++m_generation;
        m_due.clear();
        cancelRunningBatch();
    }

    // 6. Due times of volumes no longer eligible go.
    std::erase_if(m_due, [&](const auto& entry) { return !newIDs.contains(entry.first); });

    // 7. New volumes, or every volume after a change of the settings, are due now.
    const double now = m_clock();
    for (const auto& volume : m_eligibleVolumes)
        if (!(settingsUnchanged && previousIDs.contains(volume.id)))
            m_due[volume.id] = now;

    // 8. Statuses of volumes no longer eligible go.
    removeStatusesExcept(m_eligibleVolumes);

    // 9. The next batch starts unless one runs.
    if (!m_runningBatch)
        startNext();
}

void DriveAliveController::stop() {
    m_stopped = true;
    m_eligibleVolumes.clear();
    m_due.clear();
    ++m_generation;
    invalidateTimer();
    cancelRunningBatch();
}

void DriveAliveController::startNext() {
    // 1. Nothing after stop, without volumes, or while a batch runs.
    if (m_stopped || m_eligibleVolumes.empty() || m_runningBatch)
        return;
    // 2. The timer goes; it is set again below when nothing is due now.
    invalidateTimer();

    // 3. The volumes due now, and the earliest time one is due later.
    const double now = m_clock();
    std::vector<DriveAliveVolume> dueVolumes;
    std::optional<double> earliest;
    for (const auto& volume : m_eligibleVolumes) {
        const auto due = m_due.find(volume.id);
        if (due == m_due.end() || due->second <= now) {
            dueVolumes.push_back(volume);
        } else if (!earliest || due->second < *earliest) {
            earliest = due->second;
        }
    }

    // 4. The batch starts from the executor's queue, like any task of the main thread.
    if (!dueVolumes.empty()) {
        auto batch = std::make_shared<Batch>();
        batch->volumes = std::move(dueVolumes);
        batch->generation = m_generation;
        m_runningBatch = batch;
        m_executor.post([weak = std::weak_ptr(m_self), batch] {
            if (auto self = weak.lock())
                (*self)->continueBatch(batch);
        });
        return;
    }

    // 5. Otherwise the timer waits for the earliest due time.
    if (!earliest)
        return;
    m_cancelTimer = m_schedule(std::max(*earliest - now, 0.0),
                               [weak = std::weak_ptr(m_self), armed = m_scheduleID] {
                                   auto self = weak.lock();
                                   if (!self)
                                       return;
                                   DriveAliveController& controller = **self;
                                   if (controller.m_scheduleID != armed || controller.m_stopped)
                                       return;
                                   controller.m_cancelTimer = nullptr;
                                   controller.startNext();
                               });
}

void DriveAliveController::continueBatch(const std::shared_ptr<Batch>& batch) {
    while (batch->next < batch->volumes.size()) {
        // 1. A cancelled batch, or one of an old generation, stops.
        if (batch->cancelled || m_stopped || m_generation != batch->generation)
            break;
        // 2. A volume no longer eligible is skipped.
        const DriveAliveVolume volume = batch->volumes[batch->next++];
        if (!isEligible(volume.id))
            continue;
        // 3. The rest happens when the pulse ends.
        m_currentVolumeID = volume.id;
        batch->cancelPulse =
            m_pulse(volume, [weak = std::weak_ptr(m_self), batch, volume](std::exception_ptr failure) {
                if (auto self = weak.lock())
                    (*self)->pulseEnded(batch, volume, std::move(failure));
            });
        return;
    }
    // The loop ended or gave up: only now may the next batch begin.
    if (m_runningBatch == batch)
        m_runningBatch.reset();
    startNext();
}

void DriveAliveController::pulseEnded(const std::shared_ptr<Batch>& batch, const DriveAliveVolume& volume,
                                      std::exception_ptr failure) {
    batch->cancelPulse = nullptr;
    // A pulse of an abandoned batch, an old generation or a volume no longer eligible
    // records nothing, whatever its outcome.
    if (!batch->cancelled && m_generation == batch->generation && isEligible(volume.id)) {
        setStatus(volume.id, failure ? describeWriteFailure(failure) : std::string(activeStatus));
        m_due[volume.id] = m_clock() + static_cast<double>(m_settings.intervalSeconds);
    }
    // The batch goes on with its next volume.
    m_currentVolumeID.reset();
    continueBatch(batch);
}

void DriveAliveController::cancelRunningBatch() {
    if (!m_runningBatch)
        return;
    m_runningBatch->cancelled = true;
    // Asked once; letting go of it also frees what a pulse's cancel action holds.
    if (auto cancel = std::exchange(m_runningBatch->cancelPulse, nullptr))
        cancel();
}

void DriveAliveController::invalidateTimer() {
    m_scheduleID = UUID::random();
    if (auto cancel = std::exchange(m_cancelTimer, nullptr))
        cancel();
}

bool DriveAliveController::isEligible(const std::string& id) const {
    return std::any_of(m_eligibleVolumes.begin(), m_eligibleVolumes.end(),
                       [&](const DriveAliveVolume& volume) { return volume.id == id; });
}

void DriveAliveController::setStatus(const std::string& id, std::string status) {
    auto [entry, inserted] = m_statuses.try_emplace(id, status);
    if (!inserted && entry->second == status)
        return;
    entry->second = std::move(status);
    announce();
}

void DriveAliveController::removeStatusesExcept(const std::vector<DriveAliveVolume>& kept) {
    const std::set<std::string> ids = idsOf(kept);
    if (std::erase_if(m_statuses, [&](const auto& entry) { return !ids.contains(entry.first); }) > 0)
        announce();
}

void DriveAliveController::announce() {
    if (onChange)
        onChange();
}

} // namespace oculant

#pragma once

#include "OculantServices/DriveAlive/DriveAliveControlling.h"
#include "OculantServices/DriveAlive/DriveAliveSettings.h"
#include "OculantPlatform/Foundation/UUID.h"

#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace oculant {

class Executor;

// Turns the drive-alive settings and two facts of the application (kept awake, automation
// paused) into pulses: it keeps each eligible volume's next due time, runs one batch of pulses
// at a time (due volumes one after another, in the settings' order) and otherwise sleeps on
// one one-shot timer until the earliest due time. Each volume is written again
// `intervalSeconds` after its previous pulse ended, whether that succeeded or not. Everything
// runs on the executor's thread; only the pulse itself runs on a worker.
class DriveAliveController final : public DriveAliveControlling {
public:
    // Seconds on the scale of the due times.
    using ClockFunction = std::function<double()>;
    // Called once when a pulse ends, on the executor's thread, never inside the `Pulse` call:
    // with nothing on success, else with the failure.
    using PulseCompletion = std::function<void(std::exception_ptr failure)>;
    // Starts one pulse; the returned function asks it to stop at its next check.
    using Pulse = std::function<std::function<void()>(const DriveAliveVolume& volume, PulseCompletion finished)>;
    // Arms a one-shot wake-up after `delaySeconds`; the returned function disarms it.
    using Schedule = std::function<std::function<void()>(double delaySeconds, std::function<void()> fire)>;

    static constexpr std::string_view activeStatus = "Active";

    // The application's: system uptime, pulses on a worker thread, the executor's timers.
    explicit DriveAliveController(Executor& executor);
    DriveAliveController(Executor& executor, ClockFunction clock, Pulse pulse, Schedule schedule);
    ~DriveAliveController() override;
    DriveAliveController(const DriveAliveController&) = delete;
    DriveAliveController& operator=(const DriveAliveController&) = delete;

    // A one-shot timer of `executor`.
    static Schedule executorSchedule(Executor& executor);
    // NativeDriveAlive::pulse on a std::jthread of its own, its stop token the cancellation, its
    // end posted to `executor`. Once the returned function is gone, late ends are dropped.
    static Pulse workerPulse(Executor& executor);

    void configure(const DriveAliveSettings& settings, bool awake, bool paused) override;
    void stop() override;
    bool stopped() const override { return m_stopped; }
    const std::map<std::string, std::string>& statuses() const override { return m_statuses; }

    // The volumes eligible at the last configuration, and when each is next due.
    const std::vector<DriveAliveVolume>& eligibleVolumes() const { return m_eligibleVolumes; }
    const std::map<std::string, double>& due() const { return m_due; }
    const std::optional<std::string>& currentVolumeID() const { return m_currentVolumeID; }
    bool batchRunning() const { return m_runningBatch != nullptr; }
    bool timerArmed() const { return static_cast<bool>(m_cancelTimer); }

private:
    struct Batch;

    void startNext();
    void continueBatch(const std::shared_ptr<Batch>& batch);
    void pulseEnded(const std::shared_ptr<Batch>& batch, const DriveAliveVolume& volume, std::exception_ptr failure);
    void cancelRunningBatch();
    void invalidateTimer();
    bool isEligible(const std::string& id) const;
    void setStatus(const std::string& id, std::string status);
    void removeStatusesExcept(const std::vector<DriveAliveVolume>& kept);
    void announce();

    Executor& m_executor;
    ClockFunction m_clock;
    Pulse m_pulse;
    Schedule m_schedule;

    std::map<std::string, std::string> m_statuses;
    DriveAliveSettings m_settings;
    std::vector<DriveAliveVolume> m_eligibleVolumes;
    std::map<std::string, double> m_due;
    std::optional<std::string> m_currentVolumeID;
    bool m_stopped = false;
    int m_generation = 0;
    UUID m_scheduleID = UUID::random();
    std::function<void()> m_cancelTimer;
    std::shared_ptr<Batch> m_runningBatch;

    // What posted work and timers hold instead of the controller: gone once it is.
    std::shared_ptr<DriveAliveController*> m_self;
};

} // namespace oculant

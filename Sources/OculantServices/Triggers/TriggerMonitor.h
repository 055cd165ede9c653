#pragma once

#include "OculantCore/Holds/PowerState.h"
#include "OculantCore/Triggers/CPUUsageSampler.h"
#include "OculantCore/Triggers/ThroughputSampler.h"
#include "OculantCore/Triggers/TriggerInputs.h"
#include "OculantCore/Triggers/TriggerRule.h"
#include "OculantPlatform/Foundation/Executor.h"
#include "OculantServices/Bluetooth/BluetoothObserver.h"
#include "OculantServices/Triggers/AudioOutputObserver.h"
#include "OculantServices/Triggers/TriggerSources.h"
#include "OculantServices/Triggers/USBDeviceObserver.h"
#include "OculantServices/WiFi/WiFiObserver.h"

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace oculant {

class Clock;

// Turns the live state of the machine into one `TriggerInputs` snapshot for the trigger
// evaluator and calls `changed` whenever something a rule can test may have changed. It does
// not evaluate rules. Cheap facts (applications, power, displays, network) are read at every
// `read()`; costly ones (processes, CPU, throughput, idle time, volumes) only while an active
// rule needs them, as the last `configure` decided.
//
// Main-thread only: every notice, exit watch and timer is delivered through the executor, and
// every callback holds the monitor weakly. The owner calls `stop()` before letting it go.
class TriggerMonitor : public std::enable_shared_from_this<TriggerMonitor> {
  public:
    // The poll while a polled input is needed (unless `create` is given another), and the
    // sampling throttle.
    static constexpr double defaultPollInterval = 5.0;
    static constexpr double minimumSampleInterval = 4.0;
    // A boundary wake-up never fires sooner than this after it is set.
    static constexpr double minimumBoundaryDelay = 0.05;
    // Idle times beyond ten years of 365.25 days are not believed.
    static constexpr double maximumIdleSeconds = 315'576'000;

    // Starts observing at once (notices of applications, displays, network and volumes).
    // `pollInterval`: seconds between two looks at the inputs that announce nothing, above 0.
    static std::shared_ptr<TriggerMonitor> create(Executor& executor, const Clock& clock,
                                                  std::shared_ptr<TriggerSources> sources,
                                                  std::function<PowerState()> readPower,
                                                  std::function<void()> changed,
                                                  double pollInterval = defaultPollInterval);
    ~TriggerMonitor();
    TriggerMonitor(const TriggerMonitor&) = delete;
    TriggerMonitor& operator=(const TriggerMonitor&) = delete;

    // Derives the needs from the rules to watch (the owner passes its enabled rules; those
    // paused until later count for nothing) and sets the poll and the exit watches to match.
    void configure(const std::vector<TriggerRule>& rules);
    // One snapshot of the current state.
    TriggerInputs read();
    // Replaces the one-shot wake-up; an absent date only cancels it.
    void schedule(std::optional<Date> date);
    // Ends all observation. A stopped monitor is not started again.
    void stop();

    // What the last `configure` asked for.
    struct Needs {
        bool processes = false, cpu = false, networkThroughput = false, diskThroughput = false, idle = false,
             volumes = false, audioOutput = false, usb = false, wifi = false, bluetooth = false;
        friend bool operator==(const Needs&, const Needs&) = default;
    };
    const Needs& needs() const { return m_needs; }
    const std::set<std::string>& processNames() const { return m_processNames; }
    const std::set<ProcessIdentity>& processInstances() const { return m_processInstances; }
    bool polling() const { return m_pollTimer.has_value(); }
    double pollInterval() const { return m_pollInterval; }
    bool hasBoundaryTimer() const { return m_boundaryTimer.has_value(); }
    const AudioOutputObserver& audioOutput() const { return *m_audioOutput; }
    const USBDeviceObserver& usb() const { return *m_usb; }
    const WiFiObserver& wifi() const { return *m_wifi; }
    const BluetoothObserver& bluetooth() const { return *m_bluetooth; }
    // The process ids with an exit watch.
    std::set<std::int32_t> watchedProcesses() const;

  private:
    TriggerMonitor(Executor& executor, const Clock& clock, std::shared_ptr<TriggerSources> sources,
                   std::function<PowerState()> readPower, std::function<void()> changed, double pollInterval);

    struct LastReading {
        double at = 0; // uptime
        std::optional<double> value;
    };
    struct ExitWatch {
        ProcessIdentity identity;
        std::uint64_t token = 0;
        TriggerSources::Cancel cancel;
    };

    // A notice from any thread: one refresh on the main thread, while the monitor lives.
    std::function<void()> noticeOnMainThread();
    // A change told on the main thread, while the monitor lives and runs.
    std::function<void()> changedOnMainThread();
    void resetSamplers();
    void noticeSleep();
    template <typename Read> std::optional<double> sampled(std::optional<LastReading>& last, Read read);
    void watchExits(const std::vector<NativeProcess>& processes);
    void cancelExits();
    void cancelTimer(std::optional<TimerID>& timer);

    Executor& m_executor;
    const Clock& m_clock;
    std::shared_ptr<TriggerSources> m_sources;
    std::function<PowerState()> m_readPower;
    std::function<void()> m_changed;
    double m_pollInterval;

    std::shared_ptr<AudioOutputObserver> m_audioOutput;
    std::shared_ptr<USBDeviceObserver> m_usb;
    std::shared_ptr<WiFiObserver> m_wifi;
    std::shared_ptr<BluetoothObserver> m_bluetooth;
    TriggerSources::Cancel m_observation;
    std::optional<TimerID> m_pollTimer;
    std::optional<TimerID> m_boundaryTimer;
    std::map<std::int32_t, ExitWatch> m_exits;
    std::uint64_t m_nextExitToken = 1;
    Needs m_needs;
    CPUUsageSampler m_cpuSampler;
    std::optional<LastReading> m_lastCPUReading;
    ThroughputSampler m_networkSampler;
    std::optional<LastReading> m_lastNetworkReading;
    ThroughputSampler m_diskSampler;
    std::optional<LastReading> m_lastDiskReading;
    std::set<std::string> m_processNames;
    std::set<ProcessIdentity> m_processInstances;
    // Seconds the machine had slept (continuous clock minus uptime) when last looked at: more
    // means it slept since, and no rate is computed across a sleep.
    double m_slept = 0;
    bool m_stopped = false;
};

} // namespace oculant

/*
 * Builds and runs the trigger monitor. `create` connects the audio, USB, Wi-Fi and Bluetooth
 * observers and the sources' change notices to one main-thread callback, which reports a change
 * only while the monitor lives and is not stopped. `configure` turns the enabled, unpaused rules
 * into `Needs`, switches the observers to match, clears samplers no longer needed, and starts or
 * cancels the repeating poll and the exit watches. `read` builds one `TriggerInputs` snapshot,
 * reading costly inputs only when needed and throttling the rate samples, and it refreshes the
 * exit watches along the way. `schedule` keeps a single boundary timer, and `stop` tears
 * everything down once.
 */
#include "OculantServices/Triggers/TriggerMonitor.h"

#include "OculantCore/Activity/AudioOutputCatalog.h"
#include "OculantCore/Activity/USBDeviceCatalog.h"
#include "OculantPlatform/Foundation/Clock.h"
#include "OculantPlatform/Foundation/NameCollator.h"
#include "OculantPlatform/USB/USBDeviceSource.h"

#include <algorithm>
#include <cmath>
#include <variant>

namespace oculant {

// The constructor is private, so this uses `new` and not `make_shared`. The observers are built
// only after the shared pointer exists because `changedOnMainThread` needs `weak_from_this`, which
// is empty while the constructor runs.
std::shared_ptr<TriggerMonitor> TriggerMonitor::create(Executor& executor, const Clock& clock,
                                                       std::shared_ptr<TriggerSources> sources,
                                                       std::function<PowerState()> readPower,
                                                       std::function<void()> changed, double pollInterval) {
    std::shared_ptr<TriggerMonitor> monitor(new TriggerMonitor(
        executor, clock, std::move(sources), std::move(readPower), std::move(changed), pollInterval));
    // The observers deliver through the executor; they and their registrations hold the sources.
    Executor* queue = &executor;
    // Each listener lambda captures its own copy of the sources pointer, so the sources outlive
    // any registration even if the monitor goes first.
    const auto shared = monitor->m_sources;
    monitor->m_audioOutput = AudioOutputObserver::create(
        monitor->changedOnMainThread(),
        [shared, queue](std::uint32_t selector, const AudioListenerBlock& block) {
            return shared->audioObjects().addListener(selector, *queue, block);
        },
        [shared, queue](std::uint32_t selector, const AudioListenerBlock& block) {
            return shared->audioObjects().removeListener(selector, *queue, block);
        });
    monitor->m_usb = USBDeviceObserver::create(monitor->changedOnMainThread(), [shared, queue](auto handler) {
        return shared->usbRegistry().subscribe(*queue, std::move(handler));
    });
    // The Wi-Fi and Bluetooth observers schedule their coalesced notices on the executor.
    auto post = [queue](std::function<void()> work) { queue->post(std::move(work)); };
    // Wi-Fi is given its access model (created with the executor), a reader of the joined network
    // names, and the posting function. Bluetooth gets the same, but with a factory for fresh
    // connection sessions in place of the reader.
    monitor->m_wifi = WiFiObserver::create(shared->wifiAccess(executor), [shared] { return shared->wifiSSIDs(); },
                                           post, monitor->changedOnMainThread());
    monitor->m_bluetooth = BluetoothObserver::create(
        shared->bluetoothAccess(executor), [shared, queue] { return shared->makeBluetoothSession(*queue); }, post,
        monitor->changedOnMainThread());
    // The sources may report from any thread, so the callback posts the weak-guarded change to the
    // executor. The returned cancel is kept so `stop` can end the observation.
    monitor->m_observation = monitor->m_sources->observe(monitor->noticeOnMainThread());
    return monitor;
}

// `m_slept` starts as the sleep gap at creation, so the first `noticeSleep` compares against that
// baseline and not against zero.
TriggerMonitor::TriggerMonitor(Executor& executor, const Clock& clock,
                               std::shared_ptr<TriggerSources> sources, std::function<PowerState()> readPower,
                               std::function<void()> changed, double pollInterval)
    : m_executor(executor), m_clock(clock), m_sources(std::move(sources)), m_readPower(std::move(readPower)),
      m_changed(std::move(changed)), m_pollInterval(pollInterval),
      m_slept(clock.continuous() - clock.uptime()) {}

TriggerMonitor::~TriggerMonitor() { stop(); }

// Captures only the executor, not the monitor. The posted work is the weak-guarded callback, so a
// notice arriving after the monitor is gone or stopped does nothing.
std::function<void()> TriggerMonitor::noticeOnMainThread() {
    Executor* executor = &m_executor;
    return [executor, changed = changedOnMainThread()] { executor->post(changed); };
}

std::function<void()> TriggerMonitor::changedOnMainThread() {
    std::weak_ptr<TriggerMonitor> weak = weak_from_this();
    return [weak] {
        if (auto monitor = weak.lock(); monitor && !monitor->m_stopped)
            monitor->m_changed();
    };
}

// A stopped monitor ignores this call, so a late `configure` cannot start the poll timer or the
// observers again.
void TriggerMonitor::configure(const std::vector<TriggerRule>& rules) {
    if (m_stopped)
        return;
    const Date now = m_clock.now();
    Needs needs;
    std::set<std::string> names;
    std::set<ProcessIdentity> instances;
    for (const auto& rule : rules) {
        // A rule counts as active unless its pause ends strictly after now. For example,
        // `pausedUntil` 100 with now at 100 gives 100 > 100, which is false, so the rule counts.
        if (!rule.enabled || (rule.pausedUntil && rule.pausedUntil->secondsSince2001 > now.secondsSince2001))
            continue;
        for (const auto& criterion : rule.criteria) {
            std::visit(
                [&]<typename T>(const T& payload) {
                    using C = TriggerCriterion;
                    if constexpr (std::is_same_v<T, C::Process>)
                        names.insert(payload.name);
                    else if constexpr (std::is_same_v<T, C::ProcessInstance>)
                        instances.insert(payload.identity);
                    else if constexpr (std::is_same_v<T, C::CPU>)
                        needs.cpu = true;
                    else if constexpr (std::is_same_v<T, C::NetworkThroughput>)
                        needs.networkThroughput = true;
                    else if constexpr (std::is_same_v<T, C::DiskThroughput>)
                        needs.diskThroughput = true;
                    else if constexpr (std::is_same_v<T, C::Idle>)
                        needs.idle = true;
                    else if constexpr (std::is_same_v<T, C::Volume>)
                        needs.volumes = true;
                    else if constexpr (std::is_same_v<T, C::AudioOutput>)
                        needs.audioOutput = true;
                    else if constexpr (std::is_same_v<T, C::USB>)
                        needs.usb = true;
                    else if constexpr (std::is_same_v<T, C::WiFi>)
                        needs.wifi = true;
                    else if constexpr (std::is_same_v<T, C::Bluetooth>)
                        needs.bluetooth = true;
                },
                criterion.payload);
        }
    }
    // Processes are needed when any rule names a process or a specific instance. `watchExits` uses
    // both sets to pick what to watch.
    needs.processes = !names.empty() || !instances.empty();
    m_processNames = std::move(names);
    m_processInstances = std::move(instances);
    m_needs = needs;
    // All four observers are switched at every call. Enabling one that is already on, such as a
    // subscribed USB observer, does nothing.
    m_audioOutput->setEnabled(needs.audioOutput);
    m_usb->setEnabled(needs.usb);
    m_wifi->setEnabled(needs.wifi);
    m_bluetooth->setEnabled(needs.bluetooth);

    // A sampler that is no longer needed loses its history. When a rule needs it again, the first
    // sample starts fresh instead of computing a rate across the unused gap.
    if (!needs.cpu) {
        m_cpuSampler = CPUUsageSampler{};
        m_lastCPUReading.reset();
    }
    if (!needs.networkThroughput) {
        m_networkSampler = ThroughputSampler{};
        m_lastNetworkReading.reset();
    }
    if (!needs.diskThroughput) {
        m_diskSampler = ThroughputSampler{};
        m_lastDiskReading.reset();
    }

    // Joined Wi-Fi networks announce nothing: they are polled while the names may be read.
    const bool wifiReadable = needs.wifi && m_wifi->access() && m_wifi->access()->permission() == WiFiPermission::allowed;
    const bool wantsPoll =
        needs.processes || needs.cpu || needs.networkThroughput || needs.diskThroughput || needs.idle || wifiReadable;
    // A running timer is kept, so reconfiguring does not restart its interval. Each tick only
    // reports a change; the owner then calls `read`.
    if (wantsPoll && !m_pollTimer) {
        std::weak_ptr<TriggerMonitor> weak = weak_from_this();
        m_pollTimer = m_executor.scheduleRepeating(m_pollInterval, [weak] {
            if (auto monitor = weak.lock(); monitor && !monitor->m_stopped)
                monitor->m_changed();
        });
    } else if (!wantsPoll) {
        cancelTimer(m_pollTimer);
    }

    // When no rule needs processes, all exit watches end here. Otherwise the next `read` brings
    // the watches in line with the running processes.
    if (!needs.processes)
        cancelExits();
}

void TriggerMonitor::resetSamplers() {
    m_cpuSampler = CPUUsageSampler{};
    m_lastCPUReading.reset();
    m_networkSampler = ThroughputSampler{};
    m_lastNetworkReading.reset();
    m_diskSampler = ThroughputSampler{};
    m_lastDiskReading.reset();
}

void TriggerMonitor::noticeSleep() {
    // The continuous clock runs through sleep, uptime does not: a grown gap is a wake since the
    // last look, and no rate is computed across it.
    const double slept = m_clock.continuous() - m_clock.uptime();
    // Only a growth of more than one second counts as a sleep. For example, if `m_slept` was 10
    // and the gap is now 75, it grew by 65, so the samplers reset; drift under a second is
    // ignored.
    if (slept - m_slept > 1.0)
        resetSamplers();
    m_slept = slept;
}

template <typename Read>
std::optional<double> TriggerMonitor::sampled(std::optional<LastReading>& last, Read read) {
    const double now = m_clock.uptime();
    if (last && now - last->at < minimumSampleInterval)
        return last->value;
    last = LastReading{now, read(now)};
    return last->value;
}

TriggerInputs TriggerMonitor::read() {
    TriggerInputs inputs;
    // A stopped monitor returns an empty default snapshot and reads nothing.
    if (m_stopped)
        return inputs;
    // Checked first, so a wake resets the samplers before the rate reads below and no rate spans
    // the sleep.
    noticeSleep();

    auto applications = m_sources->applications();
    inputs.applications = std::move(applications.running);
    inputs.frontmostApplication = std::move(applications.frontmost);
    inputs.power = m_readPower();
    // When displays cannot be read, the display fields keep their `TriggerInputs` defaults.
    if (const auto displays = m_sources->displays()) {
        inputs.displayCount = displays->count;
        inputs.externalDisplayCount = displays->external;
        inputs.mirroredDisplays = displays->mirrored;
    }
    auto network = m_sources->network();
    inputs.addresses = std::move(network.addresses);
    inputs.gateways = std::move(network.gateways);
    inputs.dnsServers = std::move(network.dnsServers);
    if (m_needs.volumes)
        inputs.mountedVolumes = m_sources->mountedVolumes();
    if (m_needs.wifi)
        inputs.wifiSSIDs = m_wifi->read();
    if (m_needs.bluetooth)
        inputs.connectedBluetoothDevices = m_bluetooth->read();
    // The audio output is read only while its observer is listening, so the value read stays in
    // step with the change notices.
    if (m_needs.audioOutput && m_audioOutput->observing())
        inputs.audioOutputUID = AudioOutputCatalog::defaultUID(m_sources->audioObjects());
    if (m_needs.usb && m_usb->subscribed()) {
        // The rules see a set of identities, so the order of the names does not matter here.
        if (const auto devices = USBDeviceCatalog::read(m_sources->usbRegistry(), NameCollator(UserEnvironment{}))) {
            // A successful catalog read yields a set, possibly empty, while a failed read leaves
            // `usbDevices` absent. Rules can therefore tell "no devices" from "unknown".
            inputs.usbDevices.emplace();
            for (const auto& device : *devices)
                inputs.usbDevices->insert(device.identity);
        }
    }
    if (m_needs.idle) {
        const auto idle = m_sources->idleSeconds();
        // NaN, infinite, negative, or over-ten-year values are dropped and leave `idleSeconds`
        // absent. For example, a reading of -3 is dropped.
        if (idle && std::isfinite(*idle) && *idle >= 0 && *idle <= maximumIdleSeconds)
            inputs.idleSeconds = idle;
    }
    if (m_needs.cpu)
        inputs.cpuPercent = sampled(m_lastCPUReading, [&](double) { return m_cpuSampler.sample(m_sources->cpuTicks()); });
    if (m_needs.networkThroughput)
        inputs.networkBytesPerSecond = sampled(m_lastNetworkReading, [&](double now) {
            return m_networkSampler.sample(m_sources->networkCounters(), now);
        });
    if (m_needs.diskThroughput)
        inputs.diskBytesPerSecond = sampled(m_lastDiskReading, [&](double now) {
            return m_diskSampler.sample(m_sources->diskCounters(), now);
        });
    if (m_needs.processes) {
        const auto processes = m_sources->processes();
        for (const auto& process : processes) {
            inputs.processInstances.insert(process.identity);
            // Both the name and the path go into the set, so a rule naming either one matches.
            // Empty strings are skipped so they never match.
            if (!process.name.empty())
                inputs.processNames.insert(process.name);
            if (!process.path.empty())
                inputs.processNames.insert(process.path);
        }
        watchExits(processes);
    }
    return inputs;
}

// Watches only running processes that some rule matches by name, path or identity, keyed by pid.
void TriggerMonitor::watchExits(const std::vector<NativeProcess>& processes) {
    std::map<std::int32_t, ProcessIdentity> watched;
    for (const auto& process : processes)
        if (m_processNames.contains(process.name) || m_processNames.contains(process.path) ||
            m_processInstances.contains(process.identity))
            watched.emplace(process.id, process.identity);

    for (auto it = m_exits.begin(); it != m_exits.end();) {
        const auto still = watched.find(it->first);
        // A watch ends when its pid is no longer matched or now belongs to a different identity.
        // The entry is erased before its cancel runs.
        if (still == watched.end() || still->second != it->second.identity) {
            auto cancel = std::move(it->second.cancel);
            it = m_exits.erase(it);
            if (cancel)
                cancel();
        } else {
            ++it;
        }
    }

    std::weak_ptr<TriggerMonitor> weak = weak_from_this();
    for (const auto& [pid, identity] : watched) {
        if (m_exits.contains(pid))
            continue;
        // Each new watch gets a fresh token. A posted exit report acts only if the pid's entry
        // still holds that token, so a report from a replaced watch does nothing.
        const std::uint64_t token = m_nextExitToken++;
        // The entry is inserted before `watchExit` because `exited` may fire at once for a process
        // that is already gone.
        m_exits.emplace(pid, ExitWatch{identity, token, nullptr});
        Executor* executor = &m_executor;
        // `exited` may run on any thread, so the report is posted to the executor. It captures the
        // monitor weakly.
        auto cancel = m_sources->watchExit(identity, [weak, executor, pid, token] {
            executor->post([weak, pid, token] {
                auto monitor = weak.lock();
                if (!monitor || monitor->m_stopped)
                    return;
                const auto found = monitor->m_exits.find(pid);
                if (found == monitor->m_exits.end() || found->second.token != token)
                    return;
                // The finished watch is removed and its cancel run before the change is reported,
                // so `watchedProcesses` no longer lists the pid.
                auto finished = std::move(found->second.cancel);
                monitor->m_exits.erase(found);
                if (finished)
                    finished();
                monitor->m_changed();
            });
        });
        // The exit may have been reported already; the entry is then gone by the time the
        // posted report runs, which finds the token and removes it.
        if (const auto entry = m_exits.find(pid); entry != m_exits.end() && entry->second.token == token)
            entry->second.cancel = std::move(cancel);
        else if (cancel)
            cancel();
    }
}

void TriggerMonitor::cancelExits() {
    // The map is moved out and cleared first, so `m_exits` is empty before any cancel runs,
    // whatever that cancel does.
    auto exits = std::move(m_exits);
    m_exits.clear();
    for (auto& [pid, watch] : exits)
        if (watch.cancel)
            watch.cancel();
}

std::set<std::int32_t> TriggerMonitor::watchedProcesses() const {
    std::set<std::int32_t> pids;
    for (const auto& [pid, watch] : m_exits)
        pids.insert(pid);
    return pids;
}

void TriggerMonitor::cancelTimer(std::optional<TimerID>& timer) {
    if (timer)
        m_executor.cancel(*timer);
    timer.reset();
}

// Cancels the old timer first, so an absent date or a stopped monitor only cancels.
void TriggerMonitor::schedule(std::optional<Date> date) {
    cancelTimer(m_boundaryTimer);
    if (!date || m_stopped)
        return;
    const double ahead = date->since(m_clock.now());
    // For example, a date 10 s ahead gives a 10 s delay, while a past date (ahead -5) or a
    // non-finite one gives 0.05 s.
    const double delay = std::isfinite(ahead) ? std::max(ahead, minimumBoundaryDelay) : minimumBoundaryDelay;
    std::weak_ptr<TriggerMonitor> weak = weak_from_this();
    m_boundaryTimer = m_executor.schedule(delay, [weak] {
        auto monitor = weak.lock();
        if (!monitor || monitor->m_stopped)
            return;
        // The id is cleared before reporting, so `hasBoundaryTimer` is false and the owner's
        // response may schedule a new boundary.
        monitor->m_boundaryTimer.reset();
        monitor->m_changed();
    });
}

void TriggerMonitor::stop() {
    if (m_stopped)
        return;
    // Set first, so any callback already queued on the executor sees the flag and does nothing.
    m_stopped = true;
    if (m_audioOutput)
        m_audioOutput->stop();
    if (m_usb)
        m_usb->setEnabled(false);
    if (m_wifi)
        m_wifi->stop();
    if (m_bluetooth)
        m_bluetooth->stop();
    cancelTimer(m_pollTimer);
    cancelTimer(m_boundaryTimer);
    cancelExits();
    // Moved out and nulled before the call, so the observation is cancelled exactly once.
    if (auto observation = std::move(m_observation)) {
        m_observation = nullptr;
        observation();
    }
    resetSamplers();
    m_needs = Needs{};
}

} // namespace oculant

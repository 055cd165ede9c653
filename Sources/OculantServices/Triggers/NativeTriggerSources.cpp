/*
 * Supplies the trigger monitor's readings from this machine and, when a simulated root is given,
 * from its fact files; most methods forward to one reader each. `observe` gathers its notice
 * sources into one shared Observation, watches each usable descriptor, and hands back a Cancel
 * that ends the Observation, cancelling the watches before the sources close. The Wi-Fi and
 * Bluetooth access objects are made on first request and kept for later calls, while a Bluetooth
 * session is made new on every call.
 */
#include "OculantServices/Triggers/NativeTriggerSources.h"

#include "OculantCore/Activity/DiskThroughputSource.h"
#include "OculantCore/Activity/NativeActivityInputs.h"
#include "OculantCore/Activity/NetworkThroughputSource.h"
#include "OculantPlatform/Activity/NetworkChangeEvents.h"
#include "OculantPlatform/Foundation/Clock.h"
#include "OculantPlatform/Foundation/DescriptorWatcher.h"
#include "OculantPlatform/Processes/ProcessExit.h"
#include "OculantPlatform/Simulation/SimulatedApplications.h"
#include "OculantPlatform/Simulation/SimulatedDisplays.h"
#include "OculantPlatform/Simulation/SimulatedFactEvents.h"
#include "OculantPlatform/Simulation/SimulatedIdle.h"
#include "OculantServices/Bluetooth/BluetoothAccess.h"
#include "OculantServices/Bluetooth/BluetoothCatalog.h"
#include "OculantServices/Bluetooth/NativeBluetoothAuthorization.h"
#include "OculantServices/Bluetooth/NativeBluetoothSession.h"
#include "OculantServices/WiFi/NativeWiFiAuthorization.h"
#include "OculantServices/WiFi/WiFiAccess.h"
#include "OculantServices/WiFi/WiFiCatalog.h"

#include <memory>
#include <system_error>

namespace oculant {

namespace {

// The notice sources of one observation and their watches; the watches end before the
// sources close.
struct Observation {
    // Declared before `watches`, so the sources are destroyed after them.
    std::vector<std::unique_ptr<ChangeNoticeSource>> sources;
    std::vector<DescriptorWatch> watches;

    // Cancels every watch before any member is destroyed, so no watch outlives the source its
    // callback reads.
    ~Observation() {
        for (auto& watch : watches)
            watch.cancel();
    }
};

// A source asking for priority readiness is watched for that; any other source is watched for
// readable data.
DescriptorReadiness readiness(const ChangeNoticeSource& source) {
    return source.readiness() == ChangeNoticeSource::Readiness::priority ? DescriptorReadiness::priority
                                                                         : DescriptorReadiness::readable;
}

} // namespace

// The audio objects and USB registry are built from the stored `m_root`, which is declared, and so
// initialised, before them.
NativeTriggerSources::NativeTriggerSources(const Clock& clock, SimulatedRoot root, UserEnvironment user)
    : m_clock(clock), m_root(std::move(root)), m_user(std::move(user)), m_audioObjects(m_root),
      m_usbRegistry(m_root) {}

TriggerSources::Applications NativeTriggerSources::applications() {
    const auto fact = SimulatedApplications::read(m_root);
    // Without the applications fact the answer is an empty Applications value, not an absent one
    // as for displays.
    if (!fact)
        return {};
    return Applications{fact->running, fact->frontmost};
}

std::optional<TriggerSources::Displays> NativeTriggerSources::displays() {
    const auto list = SimulatedDisplays::read(m_root);
    if (!list)
        return std::nullopt;
    return Displays{list->count, list->external, list->mirrored};
}

NetworkConfiguration NativeTriggerSources::network() { return NetworkConfiguration::read(); }

std::optional<double> NativeTriggerSources::idleSeconds() {
    return SimulatedIdle::idleSeconds(m_root, m_clock.now());
}

std::vector<NativeProcess> NativeTriggerSources::processes() { return ProcessCatalog::read(); }

std::optional<std::set<std::string>> NativeTriggerSources::mountedVolumes() {
    return NativeActivityInputs::mountedVolumes();
}

std::optional<std::vector<std::uint32_t>> NativeTriggerSources::cpuTicks() { return NativeActivityInputs::cpuTicks(); }

std::optional<ThroughputCountersByDevice> NativeTriggerSources::networkCounters() {
    return NetworkThroughputSource::read();
}

std::optional<ThroughputCountersByDevice> NativeTriggerSources::diskCounters() { return DiskThroughputSource::read(); }

TriggerSources::Cancel NativeTriggerSources::observe(std::function<void()> changed) {
    auto observation = std::make_shared<Observation>();
    // The fact-file source is added only with a simulated root, and it covers just the
    // applications and displays groups.
    if (m_root)
        observation->sources.push_back(std::make_unique<SimulatedFactEvents>(
            *m_root, std::vector<std::string_view>{SimulatedApplications::group, SimulatedDisplays::group}));
    observation->sources.push_back(std::make_unique<NetworkChangeEvents>());
    observation->sources.push_back(std::make_unique<ResolverChangeEvents>());
    observation->sources.push_back(std::make_unique<MountChangeEvents>());

    // Shared, so each watch's callback copies a pointer to the one handler instead of the function
    // itself.
    auto notice = std::make_shared<std::function<void()>>(std::move(changed));
    for (const auto& source : observation->sources) {
        // A negative descriptor means nothing can be watched for that source; it is skipped and
        // gives no notices.
        if (source->descriptor() < 0)
            continue;
        // A plain pointer is enough in the callback: the Observation owns the source and cancels
        // the watch before the source is destroyed.
        ChangeNoticeSource* watched = source.get();
        try {
            // All notices waiting are drained at once: one burst is one notice.
            observation->watches.push_back(watchDescriptor(watched->descriptor(), readiness(*watched),
                                                           [watched, notice] {
                                                               // `changed` runs only when `drain()` returns true.
                                                               if (watched->drain())
                                                                   (*notice)();
                                                           }));
        } catch (const std::system_error&) {
            // A source the watcher refuses is not heard; the others still are.
        }
    }
    // Only this lambda and its copies hold the Observation; calling it resets the held pointer
    // (hence `mutable`), which cancels the watches and closes the sources.
    return [observation]() mutable { observation.reset(); };
}

TriggerSources::Cancel NativeTriggerSources::watchExit(const ProcessIdentity& process, std::function<void()> exited) {
    // The start time goes with the pid, cast to the signed type `registerExit` takes.
    return ProcessExit::registerExit(process.pid, static_cast<std::int64_t>(process.startedAtMicroseconds),
                                     std::move(exited));
}

std::shared_ptr<WiFiAccess> NativeTriggerSources::wifiAccess(Executor& executor) {
    // Made once, with the executor of the first call; later calls return the same object whatever
    // executor they pass. The factory holds that executor by reference.
    if (!m_wifiAccess)
        m_wifiAccess = WiFiAccess::create(
            [&executor, root = m_root] { return NativeWiFiAuthorization::create(executor, root); });
    return m_wifiAccess;
}

std::optional<std::set<std::vector<std::uint8_t>>> NativeTriggerSources::wifiSSIDs() {
    return WiFiCatalog::readSystem(m_root);
}

std::shared_ptr<BluetoothAccess> NativeTriggerSources::bluetoothAccess(Executor& executor) {
    // As with Wi-Fi: one access object, made on the first call with that call's executor.
    if (!m_bluetoothAccess)
        m_bluetoothAccess = BluetoothAccess::create(
            [&executor, root = m_root] { return NativeBluetoothAuthorization::create(executor, root); });
    return m_bluetoothAccess;
}

std::optional<std::vector<NativeBluetoothDevice>> NativeTriggerSources::bluetoothDevices() {
    return BluetoothCatalog::read(m_root, m_user);
}

std::shared_ptr<BluetoothSession> NativeTriggerSources::makeBluetoothSession(Executor& executor) {
    // A new session on every call, unlike the access objects above.
    return NativeBluetoothSession::create(executor, m_root, m_user);
}

} // namespace oculant

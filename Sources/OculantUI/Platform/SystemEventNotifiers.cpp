/*
 * Builds the notifiers that feed the system-events monitor, wiring each change notice or logind
 * signal to one monitor call.
 */
#include "OculantUI/Platform/SystemEventNotifiers.h"

#include "OculantPlatform/PowerManagement/PlatformProfileEvents.h"
#include "OculantPlatform/PowerManagement/PowerSources.h"
#include "OculantPlatform/PowerManagement/PowerSupplyEvents.h"
#include "OculantPlatform/Simulation/SimulatedFactEvents.h"
#include "OculantPlatform/Simulation/SimulatedPower.h"

namespace oculant {

std::unique_ptr<SystemEventNotifiers> systemEventNotifiers(SystemEventsMonitor& monitor,
                                                           const SimulatedRoot& root,
                                                           std::function<void(bool active)> sessionActive) {
    auto notifiers = std::make_unique<SystemEventNotifiers>();
    // Every power-fact source reports through this call, which holds the monitor by reference, so
    // the monitor must outlive the notifiers.
    const auto changed = [&monitor] { monitor.powerFactsChanged(); };
    auto add = [&](std::unique_ptr<ChangeNoticeSource> source) {
        notifiers->powerFacts.push_back(std::make_unique<ChangeNoticeNotifier>(std::move(source), changed));
    };
    add(std::make_unique<PowerSupplyEvents>());
    add(std::make_unique<PlatformProfileEvents>(PowerFactPaths{}.platformProfile));
    // A simulated Mac gets its simulated power files watched and returns before any bus notifier
    // is built, so sleep and session stay empty and sessionActive is never called.
    if (root) {
        add(std::make_unique<SimulatedFactEvents>(
            *root, std::vector<std::string_view>{SimulatedPowerSource::group, SimulatedLowPowerMode::group}));
        return notifiers;
    }
    notifiers->sleep =
        std::make_unique<SleepSignalNotifier>(QDBusConnection::systemBus(), [&monitor](bool sleeping) {
            if (sleeping)
                monitor.sleeping();
            else
                monitor.woke();
        });
    notifiers->session = std::make_unique<SessionActiveNotifier>(QDBusConnection::systemBus(), std::move(sessionActive));
    return notifiers;
}

} // namespace oculant

#pragma once

#include "OculantPlatform/Simulation/SimulatedMac.h"
#include "OculantServices/SystemEvents/SystemEventsMonitor.h"
#include "OculantUI/Platform/ChangeNoticeNotifier.h"
#include "OculantUI/Platform/SleepSignalNotifier.h"

#include <memory>
#include <vector>

namespace oculant {

// The system's notices that feed the system-events monitor: the kernel's power-supply uevents,
// the ACPI platform profile, the simulated Mac's power-source and Low Power Mode files, and
// logind's sleep signal on the system bus; and logind's Active property of this session, which
// goes to `sessionActive`. With a simulated Mac no bus is touched: its sleep and wake are seen
// only through the clock (SystemEventsMonitor::clockChanged).
struct SystemEventNotifiers {
    std::vector<std::unique_ptr<ChangeNoticeNotifier>> powerFacts;
    std::unique_ptr<SleepSignalNotifier> sleep;
    std::unique_ptr<SessionActiveNotifier> session;
};

// `root` is the simulated Mac, or none on a real machine.
std::unique_ptr<SystemEventNotifiers> systemEventNotifiers(SystemEventsMonitor& monitor,
                                                           const SimulatedRoot& root,
                                                           std::function<void(bool active)> sessionActive);

} // namespace oculant

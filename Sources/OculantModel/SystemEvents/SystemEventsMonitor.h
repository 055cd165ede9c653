#pragma once

#include "OculantCore/Holds/PowerState.h"
#include "OculantPlatform/Foundation/Clock.h"
#include "OculantPlatform/Foundation/Executor.h"

#include <functional>
#include <optional>

namespace oculant {

// Tells the application about changes of the power source, of Low Power Mode and about the
// machine waking from sleep. Linux sends no notification the application can rely on for
// these, so the monitor looks every few seconds: a different power reading is a power change,
// and a grown gap between the continuous clock (which runs through sleep) and uptime (which
// does not) is a wake.
class SystemEventsMonitor {
public:
    static constexpr double interval = 5;
    // Sleep shorter than this is not told apart from a busy machine.
    static constexpr double minimumSleep = 2;

    struct Callbacks {
        std::function<void()> powerChanged;
        std::function<void()> didWake;
    };

    SystemEventsMonitor(Executor& executor, const Clock& clock, std::function<PowerState()> readPower,
                        Callbacks callbacks);
    ~SystemEventsMonitor();
    SystemEventsMonitor(const SystemEventsMonitor&) = delete;
    SystemEventsMonitor& operator=(const SystemEventsMonitor&) = delete;

    // One look; the monitor's timer calls this every `interval` seconds.
    void check();

private:
    double sleptSoFar() const { return m_clock.continuous() - m_clock.uptime(); }

    Executor& m_executor;
    const Clock& m_clock;
    std::function<PowerState()> m_readPower;
    Callbacks m_callbacks;
    PowerState m_lastPower;
    double m_lastSlept;
    TimerID m_timer;
};

} // namespace oculant

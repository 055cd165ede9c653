/*
 * Detects wakes and power changes by polling. A repeating timer calls check, which compares the
 * time slept so far and the power reading with the values kept from the previous check. The
 * constructor takes both first readings, so the first check reports only changes since
 * construction. The destructor cancels the timer.
 */
#include "OculantModel/SystemEvents/SystemEventsMonitor.h"

namespace oculant {

SystemEventsMonitor::SystemEventsMonitor(Executor& executor, const Clock& clock, std::function<PowerState()> readPower,
                                         Callbacks callbacks)
    : m_executor(executor), m_clock(clock), m_readPower(std::move(readPower)), m_callbacks(std::move(callbacks)),
      m_lastPower(m_readPower()), m_lastSlept(sleptSoFar()) {
    m_timer = m_executor.scheduleRepeating(interval, [this] { check(); });
}

SystemEventsMonitor::~SystemEventsMonitor() { m_executor.cancel(m_timer); }

void SystemEventsMonitor::check() {
    const double slept = sleptSoFar();
    // Growth below minimumSleep is not a wake, but it is still absorbed into m_lastSlept.
    const bool woke = slept - m_lastSlept >= minimumSleep;
    m_lastSlept = slept;
    const PowerState power = m_readPower();
    // Only PowerState's equality is used to detect a change.
    const bool powerChanged = !(power == m_lastPower);
    m_lastPower = power;
    // A wake refreshes the power reading itself, so it is told alone.
    if (woke) {
        if (m_callbacks.didWake)
            m_callbacks.didWake();
    } else if (powerChanged && m_callbacks.powerChanged) {
        m_callbacks.powerChanged();
    }
}

} // namespace oculant

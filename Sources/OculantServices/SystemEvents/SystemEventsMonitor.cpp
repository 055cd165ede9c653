#include "OculantServices/SystemEvents/SystemEventsMonitor.h"

namespace oculant {

SystemEventsMonitor::SystemEventsMonitor(Executor& executor, const Clock& clock,
                                         std::function<PowerState()> readPower, Callbacks callbacks,
                                         std::function<bool(const PowerState&)> needsPoll)
    : m_executor(executor), m_clock(clock), m_readPower(std::move(readPower)),
      m_callbacks(std::move(callbacks)), m_needsPoll(std::move(needsPoll)), m_lastPower(m_readPower()),
      m_lastSlept(sleptSoFar()) {
    if (m_needsPoll && m_needsPoll(m_lastPower))
        schedule(pollInterval);
}

SystemEventsMonitor::~SystemEventsMonitor() {
    cancelTimer();
}

void SystemEventsMonitor::powerFactsChanged() {
    // The first notice of a burst schedules the re-read; the rest ride along. A poll due later
    // gives way to the sooner re-read.
    if (m_timer && m_timerDelay == settleDelay)
        return;
    cancelTimer();
    schedule(settleDelay);
}

void SystemEventsMonitor::reread() {
    m_timer.reset();
    const PowerState power = m_readPower();
    const bool changed = !(power == m_lastPower);
    m_lastPower = power;
    if (m_needsPoll && m_needsPoll(power))
        schedule(pollInterval);
    if (changed && m_callbacks.powerChanged)
        m_callbacks.powerChanged();
}

void SystemEventsMonitor::sleeping() {
    m_asleep = true;
    m_lastSlept = sleptSoFar();
    if (m_callbacks.willSleep)
        m_callbacks.willSleep();
}

void SystemEventsMonitor::woke() {
    wakeIfSlept(true);
}

void SystemEventsMonitor::clockChanged() {
    wakeIfSlept(false);
}

// Both the sleep signal and the clock notice may announce the same wake; the first one tells it.
void SystemEventsMonitor::wakeIfSlept(bool signalled) {
    const double slept = sleptSoFar();
    const bool grown = slept - m_lastSlept >= minimumSleep;
    m_lastSlept = slept;
    if (!grown && !(signalled && m_asleep))
        return;
    m_asleep = false;
    // A wake refreshes the power reading itself, so it is told alone.
    cancelTimer();
    m_lastPower = m_readPower();
    if (m_needsPoll && m_needsPoll(m_lastPower))
        schedule(pollInterval);
    if (m_callbacks.didWake)
        m_callbacks.didWake();
}

void SystemEventsMonitor::schedule(double delay) {
    m_timerDelay = delay;
    m_timer = m_executor.schedule(delay, [this] { reread(); });
}

void SystemEventsMonitor::cancelTimer() {
    if (m_timer)
        m_executor.cancel(*m_timer);
    m_timer.reset();
}

} // namespace oculant

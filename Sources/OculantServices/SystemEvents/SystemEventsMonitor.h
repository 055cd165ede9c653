#pragma once

#include "OculantCore/Holds/PowerState.h"
#include "OculantPlatform/Foundation/Clock.h"
#include "OculantPlatform/Foundation/Executor.h"

#include <functional>
#include <optional>

namespace oculant {

// Tells the application about changes of the power source, of Low Power Mode, and about the
// machine going to sleep and waking. It never looks by itself: the shell hands it notices from
// the system (power-supply uevents, the simulated Mac's fact files, the platform profile,
// logind's sleep signal, the kernel's clock-set notice) and the monitor turns them into
// callbacks:
// - a burst of power notices is one re-read, taken `settleDelay` after the first; a reading
//   that differs from the last one is a power change;
// - logind's sleep signal is a sleep; its wake signal, or a grown gap between the continuous
//   clock (which runs through sleep) and uptime (which does not) seen at a clock notice, is a
//   wake, told once per sleep.
// The one timer it may keep is the settle delay of a burst, and, while `needsPoll` says the
// reading cannot announce itself (a battery whose firmware reports no change), a re-read every
// `pollInterval` seconds.
class SystemEventsMonitor {
  public:
    // Notices that arrive within this many seconds of the first are one burst.
    static constexpr double settleDelay = 0.25;
    // Sleep shorter than this is not told apart from a busy machine.
    static constexpr double minimumSleep = 2;
    static constexpr double pollInterval = 60;

    struct Callbacks {
        std::function<void()> powerChanged;
        std::function<void()> willSleep;
        std::function<void()> didWake;
    };

    // `needsPoll`, when given, says of a reading whether it must be re-read now and then.
    SystemEventsMonitor(Executor& executor, const Clock& clock, std::function<PowerState()> readPower,
                        Callbacks callbacks, std::function<bool(const PowerState&)> needsPoll = {});
    ~SystemEventsMonitor();
    SystemEventsMonitor(const SystemEventsMonitor&) = delete;
    SystemEventsMonitor& operator=(const SystemEventsMonitor&) = delete;

    // Something the power reading depends on may have changed.
    void powerFactsChanged();
    // The system is about to sleep.
    void sleeping();
    // The system says it woke.
    void woke();
    // The wall clock moved against uptime: set by someone, or the machine resumed.
    void clockChanged();

  private:
    double sleptSoFar() const { return m_clock.continuous() - m_clock.uptime(); }
    void reread();
    void wakeIfSlept(bool signalled);
    void schedule(double delay);
    void cancelTimer();

    Executor& m_executor;
    const Clock& m_clock;
    std::function<PowerState()> m_readPower;
    Callbacks m_callbacks;
    std::function<bool(const PowerState&)> m_needsPoll;
    PowerState m_lastPower;
    double m_lastSlept;
    bool m_asleep = false;
    std::optional<TimerID> m_timer;
    double m_timerDelay = 0;
};

} // namespace oculant

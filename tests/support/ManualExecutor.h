#pragma once

#include "OculantPlatform/Foundation/Clock.h"
#include "OculantPlatform/Foundation/Executor.h"

#include <functional>
#include <map>
#include <mutex>
#include <vector>

namespace oculant::test {

// Virtual time: every clock moves only when a test says so.
class ManualClock final : public Clock {
public:
    explicit ManualClock(Date start = Date{800'000'000}, double uptime = 1000, double continuous = 1000)
        : m_now(start), m_uptime(uptime), m_continuous(continuous) {}

    Date now() const override { return m_now; }
    double uptime() const override { return m_uptime; }
    double continuous() const override { return m_continuous; }

    // Time passes while awake: all three clocks move together.
    void advance(double seconds) {
        m_now = m_now.adding(seconds);
        m_uptime += seconds;
        m_continuous += seconds;
    }
    // The machine slept: the wall and continuous clocks move, uptime does not.
    void sleep(double seconds) {
        m_now = m_now.adding(seconds);
        m_continuous += seconds;
    }
    // The user or the network set the wall clock.
    void setWallClock(Date now) { m_now = now; }

private:
    Date m_now;
    double m_uptime;
    double m_continuous;
};

// Runs posted work and timers only when the test asks, in due order on the virtual uptime.
class ManualExecutor final : public Executor {
public:
    explicit ManualExecutor(ManualClock& clock) : m_clock(clock) {}

    void post(std::function<void()> work) override;
    TimerID schedule(double delaySeconds, std::function<void()> work) override;
    TimerID scheduleRepeating(double intervalSeconds, std::function<void()> work) override;
    void cancel(TimerID timer) override;

    // Runs posted work (and work it posts) until none is left; returns how many ran.
    std::size_t runPending();
    // Runs posted work until `condition` holds, for work that other threads post (a scan, a file
    // event); gives up after `realSeconds` of real time. Virtual time does not move.
    bool runPendingUntil(const std::function<bool()>& condition, double realSeconds = 30);
    // Moves the clock forward in steps, firing each timer at its due time.
    void advance(double seconds);
    std::size_t scheduledTimerCount() const;
    // Posted work not yet run (other threads may be posting).
    std::size_t postedCount() const {
        std::lock_guard lock(m_mutex);
        return m_posted.size();
    }
    bool isScheduled(TimerID timer) const;
    // How much work has been posted so far, run or not.
    std::size_t postingCount() const {
        std::lock_guard lock(m_mutex);
        return m_postings;
    }
    // How many times timers have fired so far.
    std::size_t firedTimerCount() const { return m_fired; }

private:
    struct Timer {
        double due;
        double interval; // 0 for one-shot
        std::function<void()> work;
    };

    ManualClock& m_clock;
    mutable std::mutex m_mutex;
    std::vector<std::function<void()>> m_posted;
    std::map<TimerID, Timer> m_timers;
    TimerID m_nextTimer = 1;
    std::size_t m_fired = 0;
    std::size_t m_postings = 0;
};

} // namespace oculant::test

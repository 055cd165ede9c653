/*
 * Implements the executor whose work and timers run only when a test calls runPending,
 * runPendingUntil or advance, on the calling thread. post queues work; schedule and
 * scheduleRepeating store timers with a due time on the clock's uptime. The mutex is held only
 * while the queue or timer map is touched, never while work runs, so work can post, schedule or
 * cancel.
 */
#include "support/ManualExecutor.h"

#include <chrono>
#include <limits>
#include <thread>

namespace oculant::test {

void ManualExecutor::post(std::function<void()> work) {
    std::lock_guard lock(m_mutex);
    m_posted.push_back(std::move(work));
    ++m_postings;
}

TimerID ManualExecutor::schedule(double delaySeconds, std::function<void()> work) {
    std::lock_guard lock(m_mutex);
    // Ids start at 1, so 0 never names a timer; advance relies on that to mean none was found.
    const TimerID id = m_nextTimer++;
    m_timers.emplace(id, Timer{m_clock.uptime() + delaySeconds, 0, std::move(work)});
    return id;
}

TimerID ManualExecutor::scheduleRepeating(double intervalSeconds, std::function<void()> work) {
    std::lock_guard lock(m_mutex);
    const TimerID id = m_nextTimer++;
    m_timers.emplace(id, Timer{m_clock.uptime() + intervalSeconds, intervalSeconds, std::move(work)});
    return id;
}

void ManualExecutor::cancel(TimerID timer) {
    std::lock_guard lock(m_mutex);
    m_timers.erase(timer);
}

std::size_t ManualExecutor::runPending() {
    std::size_t count = 0;
    while (true) {
        std::vector<std::function<void()>> batch;
        {
            std::lock_guard lock(m_mutex);
            // Swapping takes the whole batch at once; work posted while the batch runs waits for
            // the next pass of the loop.
            batch.swap(m_posted);
        }
        if (batch.empty())
            return count;
        for (auto& work : batch) {
            work();
            ++count;
        }
    }
}

bool ManualExecutor::runPendingUntil(const std::function<bool()>& condition, double realSeconds) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(realSeconds);
    for (;;) {
        runPending();
        if (condition())
            return true;
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

void ManualExecutor::advance(double seconds) {
    // The target is fixed before anything runs, so timers scheduled during this call for later
    // than the target stay pending.
    const double target = m_clock.uptime() + seconds;
    runPending();
    while (true) {
        TimerID nextID = 0;
        double nextDue = std::numeric_limits<double>::infinity();
        {
            std::lock_guard lock(m_mutex);
            for (const auto& [id, timer] : m_timers)
                if (timer.due < nextDue) {
                    nextDue = timer.due;
                    nextID = id;
                }
        }
        if (nextID == 0 || nextDue > target)
            break;
        // With uptime 1000, advance(5) and a timer due at 1002, the clock moves to 1002, the timer
        // fires, then the clock moves to 1005.
        if (nextDue > m_clock.uptime())
            m_clock.advance(nextDue - m_clock.uptime());
        std::function<void()> work;
        {
            std::lock_guard lock(m_mutex);
            auto it = m_timers.find(nextID);
            // Work that ran between the two locks may have cancelled this timer; the loop then
            // searches again.
            if (it == m_timers.end())
                continue;
            work = it->second.work;
            // A repeating timer steps from its due time, not from now, so with interval 2,
            // advance(5) fires it at 1002 and 1004.
            if (it->second.interval > 0)
                it->second.due += it->second.interval;
            else
                m_timers.erase(it);
        }
        ++m_fired;
        work();
        runPending();
    }
    if (target > m_clock.uptime())
        m_clock.advance(target - m_clock.uptime());
    runPending();
}

std::size_t ManualExecutor::scheduledTimerCount() const {
    std::lock_guard lock(m_mutex);
    return m_timers.size();
}

bool ManualExecutor::isScheduled(TimerID timer) const {
    std::lock_guard lock(m_mutex);
    return m_timers.contains(timer);
}

} // namespace oculant::test

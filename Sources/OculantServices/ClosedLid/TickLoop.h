#pragma once

#include "OculantServices/ClosedLid/RetryBackoff.h"

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <stop_token>
#include <thread>

namespace oculant {

// The closed-lid service's periodic work, on a thread of its own so that leases still expire
// while the main thread is busy: start-up once, then a tick every interval, or after the
// back-off's growing delay while the service retries for permission. While the service rests
// (off, confirmed, no lease, nothing pending) the loop waits for `wake()` instead of ticking, so
// an idle application has no wake-ups; the transport wakes it before and after every request.
// What the start-up or a tick throws is that step's failure; the loop goes on.
// Destroying the loop stops it and waits for a tick under way.
class TickLoop {
public:
    struct Target {
        std::function<void()> start;
        std::function<void()> tick;
        std::function<bool()> retryingForPermission;
        std::function<bool()> resting;
    };
    // Waits `seconds` unless `stop` is requested first; false when stopped.
    using Sleep = std::function<bool(double seconds, std::stop_token stop)>;

    // Without `sleep`, the loop waits on its own condition.
    TickLoop(Target target, double interval, std::shared_ptr<RetryBackoff> backoff, Sleep sleep = {});
    ~TickLoop();

    TickLoop(const TickLoop&) = delete;
    TickLoop& operator=(const TickLoop&) = delete;

    void wake();

private:
    void run(const std::stop_token& stop);
    bool sleepFor(double seconds, const std::stop_token& stop);

    const Target m_target;
    const double m_interval;
    const std::shared_ptr<RetryBackoff> m_backoff;
    const Sleep m_sleep;

    std::mutex m_mutex;
    std::condition_variable_any m_condition;
    bool m_woken = false;
    std::jthread m_thread; // last: started once everything above exists
};

} // namespace oculant

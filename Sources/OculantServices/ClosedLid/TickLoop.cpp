#include "OculantServices/ClosedLid/TickLoop.h"

#include <chrono>

namespace oculant {

namespace {

// Runs one step of the target. What it throws (a reading of the setting or of the machine's
// state that could not be taken) is that step's failure: the service keeps its state, and the
// next tick tries again. Nothing may leave the loop's thread, which would end the process.
void attempt(const std::function<void()>& step) {
    try {
        step();
    } catch (...) {
    }
}

} // namespace

TickLoop::TickLoop(Target target, double interval, std::shared_ptr<RetryBackoff> backoff, Sleep sleep)
    : m_target(std::move(target)), m_interval(interval), m_backoff(std::move(backoff)), m_sleep(std::move(sleep)),
      m_thread([this](std::stop_token stop) { run(stop); }) {}

TickLoop::~TickLoop() {
    m_thread.request_stop();
    if (m_thread.joinable())
        m_thread.join();
}

void TickLoop::wake() {
    {
        std::lock_guard lock(m_mutex);
        m_woken = true;
    }
    m_condition.notify_all();
}

bool TickLoop::sleepFor(double seconds, const std::stop_token& stop) {
    if (m_sleep)
        return m_sleep(seconds, stop);
    std::unique_lock lock(m_mutex);
    m_condition.wait_for(lock, stop, std::chrono::duration<double>(seconds), [] { return false; });
    return !stop.stop_requested();
}

void TickLoop::run(const std::stop_token& stop) {
    attempt(m_target.start);
    double delay = m_interval;
    for (;;) {
        {
            // Nothing can change while the service rests, until a request arrives.
            std::unique_lock lock(m_mutex);
            if (!m_woken && m_target.resting()) {
                m_condition.wait(lock, stop, [this] { return m_woken; });
                m_backoff->reset();
                delay = m_interval;
            }
            m_woken = false;
        }
        if (stop.stop_requested() || !sleepFor(delay, stop))
            return;
        attempt(m_target.tick);
        if (m_target.retryingForPermission()) {
            delay = m_backoff->next();
        } else {
            m_backoff->reset();
            delay = m_interval;
        }
    }
}

} // namespace oculant

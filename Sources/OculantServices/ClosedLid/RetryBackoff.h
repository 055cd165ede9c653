#pragma once

#include <algorithm>
#include <mutex>
#include <optional>

namespace oculant {

// A doubling delay with a first value and a cap, shared between the thread that ticks the
// closed-lid service (which advances or clears it) and the main thread (which clears it at every
// request). With 1 and 30 seconds: 1, 2, 4, 8, 16, 30, 30 …
class RetryBackoff {
public:
    RetryBackoff(double initial, double cap) : m_initial(initial), m_cap(cap) {}

    double next() {
        std::lock_guard lock(m_lock);
        const double candidate = m_current ? *m_current * 2 : m_initial;
        m_current = std::min(m_cap, candidate);
        return *m_current;
    }

    void reset() {
        std::lock_guard lock(m_lock);
        m_current.reset();
    }

private:
    const double m_initial;
    const double m_cap;
    std::mutex m_lock;
    std::optional<double> m_current;
};

} // namespace oculant

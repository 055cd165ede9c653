/*
 * Reads the system's realtime, monotonic and boot-time clocks as seconds in a double, with
 * nanoseconds as the fraction; `shared` hands out one process-wide instance.
 */
#include "OculantPlatform/Foundation/Clock.h"

#include <ctime>

namespace oculant {

namespace {
double read(clockid_t id) {
    timespec ts{};
    clock_gettime(id, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}
} // namespace

Date SystemClock::now() const { return Date::systemNow(); }
double SystemClock::uptime() const { return read(CLOCK_MONOTONIC); }
double SystemClock::continuous() const { return read(CLOCK_BOOTTIME); }

SystemClock& SystemClock::shared() {
    static SystemClock clock;
    return clock;
}

} // namespace oculant

/*
 * Runs a repeating ticker on a monotonic, non-blocking timerfd whose readability the descriptor
 * watcher reports. Each wake drains the expiration count and calls the handler once. A shared
 * Ticker owns both the descriptor and the watch. The watch's callback holds a strong reference to
 * it, while the returned stopper holds only a weak one and cancels the watch.
 */
#include "OculantPlatform/Processes/TimerTicker.h"

#include "OculantPlatform/Foundation/DescriptorWatcher.h"
#include "OculantPlatform/Foundation/FileDescriptor.h"

#include <cerrno>
#include <cmath>
#include <cstdint>
#include <memory>
#include <sys/timerfd.h>
#include <system_error>
#include <unistd.h>

namespace oculant {

namespace {

struct Ticker {
    FileDescriptor timer;
    DescriptorWatch watch;
};

// Clamps to the range of 1 ms to 2^62 ns. For example, 0.25 gives {0, 250000000} and 0.0005 or NaN
// gives {0, 1000000}. A zero interval must never reach timerfd_settime, because a zero it_value
// disarms the timer instead of ticking.
timespec intervalSpec(double seconds) {
    constexpr std::int64_t minimum = 1'000'000; // 1 ms
    constexpr std::int64_t maximum = std::int64_t{1} << 62;
    std::int64_t nanoseconds = minimum;
    // The comparisons happen in double before any cast, so a huge interval is capped instead of
    // overflowing the int64 conversion.
    if (std::isfinite(seconds) && seconds * 1e9 > static_cast<double>(minimum))
        nanoseconds = seconds * 1e9 >= static_cast<double>(maximum) ? maximum : static_cast<std::int64_t>(seconds * 1e9);
    return timespec{static_cast<time_t>(nanoseconds / 1'000'000'000), static_cast<long>(nanoseconds % 1'000'000'000)};
}

} // namespace

std::function<void()> timerTicker(double intervalSeconds, std::function<void()> handler) {
    auto ticker = std::make_shared<Ticker>();
    ticker->timer.reset(::timerfd_create(CLOCK_MONOTONIC, TFD_CLOEXEC | TFD_NONBLOCK));
    if (!ticker->timer.valid())
        throw std::system_error(errno, std::generic_category(), "Create a timer");
    const int timer = ticker->timer.get();
    // The handler keeps the ticker (and so the timer descriptor) alive until it is cancelled.
    ticker->watch = watchDescriptor(timer, DescriptorReadiness::readable,
                                    [ticker, timer, handler = std::move(handler)] {
                                        std::uint64_t expirations = 0;
                                        // The 8-byte count of missed expirations is read and
                                        // thrown away, which folds them into one call. A failed or
                                        // short read, such as EAGAIN on a spurious wake, skips the
                                        // handler.
                                        if (::read(timer, &expirations, sizeof expirations) != sizeof expirations)
                                            return;
                                        handler();
                                    });
    const timespec interval = intervalSpec(intervalSeconds);
    const itimerspec schedule{interval, interval};
    // The watch is cancelled before throwing because the caller gets no stopper that could cancel
    // it later.
    if (::timerfd_settime(timer, 0, &schedule, nullptr) != 0) {
        const int error = errno;
        ticker->watch.cancel();
        throw std::system_error(error, std::generic_category(), "Start a timer");
    }
    std::weak_ptr<Ticker> weak = ticker;
    return [weak] {
        if (auto alive = weak.lock())
            alive->watch.cancel();
    };
}

} // namespace oculant

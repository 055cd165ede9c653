// The crash-recovery watchdog's loop: turns sleep back on when the owner is gone or stalled.
#include "OculantCore/ClosedLid/Session/ClosedLidWatchdog.h"

#include "OculantCore/ClosedLid/Power/CancellationError.h"
#include "OculantPlatform/Foundation/FileDescriptor.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <condition_variable>
#include <cstdint>
#include <ctime>
#include <mutex>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/timerfd.h>

namespace oculant {

namespace {

enum class Event { exited, markerGone, heartbeatStalled };

// The watch's events; only the first counts, and nothing is kept once the watch has finished.
struct EventStream {
    std::mutex mutex;
    std::condition_variable_any changed;
    std::optional<Event> first;
    bool finished = false;

    void put(Event event) {
        std::lock_guard lock(mutex);
        if (finished || first)
            return;
        first = event;
        changed.notify_all();
    }
    std::optional<Event> next(const std::stop_token& stop) {
        std::unique_lock lock(mutex);
        changed.wait(lock, stop, [&] { return first.has_value(); });
        finished = true;
        return first;
    }
};

// Calls a cancel function on every way out.
struct CancelOnExit {
    std::function<void()> cancel;
    ~CancelOnExit() {
        if (cancel)
            cancel();
    }
};

timespec timespecOf(double seconds) {
    timespec value{};
    value.tv_sec = static_cast<time_t>(seconds);
    value.tv_nsec = static_cast<long>((seconds - std::floor(seconds)) * 1e9);
    if (value.tv_sec == 0 && value.tv_nsec == 0)
        value.tv_nsec = 1; // zero would disarm the timer
    return value;
}

} // namespace

HeartbeatStallTracker::HeartbeatStallTracker(std::optional<double> timeout, std::function<double()> now)
    : m_timeout(timeout), m_now(std::move(now)), m_changedAt(m_now()) {}

bool HeartbeatStallTracker::isStalled(const std::optional<std::string>& heartbeat) {
    if (!m_timeout)
        return false;
    const double reading = m_now();
    if (heartbeat == m_lastValue)
        return reading - m_changedAt >= *m_timeout;
    m_lastValue = heartbeat;
    m_changedAt = reading;
    return false;
}

bool ClosedLidWatchdog::usable(const std::optional<ClosedLidSessionMarker>& marker) const {
    return marker && marker->generation == generation && marker->processStartMicros > 0;
}

bool ClosedLidWatchdog::replaced(const std::optional<ClosedLidSessionMarker>& marker) const {
    return marker && marker->generation != generation;
}

bool ClosedLidWatchdog::ownBeat(const std::optional<std::string>& heartbeat) const {
    return heartbeat && heartbeat->starts_with(generation.string() + " ");
}

ClosedLidWatchdog::Outcome ClosedLidWatchdog::run(std::stop_token stop) const {
    if (!usable(readMarker()))
        return Outcome::markerGone;

    const auto stream = std::make_shared<EventStream>();
    std::optional<Event> event;
    {
        CancelOnExit exitWatch{onExit([stream] { stream->put(Event::exited); })};
        // The heartbeat as it reads now is the baseline.
        const auto tracker = std::make_shared<HeartbeatStallTracker>(heartbeatTimeout, monotonic);
        (void)tracker->isStalled(readHeartbeat());
        // Polls in a row that found neither the marker nor a beat of this session.
        const auto misses = std::make_shared<int>(0);
        // Declared after the exit watch, so the ticker is cancelled first.
        CancelOnExit poll{ticker(pollInterval, [this, stream, tracker, misses] {
            const auto marker = readMarker();
            if (replaced(marker)) {
                stream->put(Event::markerGone); // another session's now
                return;
            }
            const auto heartbeat = readHeartbeat();
            if (!usable(marker) && !ownBeat(heartbeat)) {
                // The session ended (its owner removes the marker, then the heartbeat), or its
                // files were taken away while its owner still runs, which then writes them again
                // under a new generation; its exit meanwhile still reverts.
                if (++*misses > markerGraceTicks)
                    stream->put(Event::markerGone);
                return;
            }
            // The marker reads as this session's, or it was taken away beside this session's
            // beat: the owner has not ended it, and its beats still tell whether it responds.
            *misses = 0;
            if (tracker->isStalled(heartbeat))
                stream->put(Event::heartbeatStalled);
        })};
        event = stream->next(stop);
    }
    if (event == Event::exited || event == Event::heartbeatStalled)
        return revert(stop);
    return Outcome::markerGone;
}

// Turns sleep back on under the session lock, retrying without limit until it is confirmed, the
// marker is gone or replaced, or the wait is cancelled. The lock is never held across a pause or
// across the wait for the owner's command.
ClosedLidWatchdog::Outcome ClosedLidWatchdog::revert(const std::stop_token& stop) const {
    // Set once the owner's command that could still turn sleep off has ended; sleep is turned on
    // once more after that, and only then does the marker go.
    bool commandEnded = false;
    for (int attempt = 0;; attempt = std::min(attempt + 1, 1 << 20)) {
        // A marker gone or damaged does not end the session: its owner did not end it, and this
        // watchdog knows it from its start. Only another session's marker does.
        if (replaced(readMarker()))
            return Outcome::markerGone;
        std::optional<ClosedLidSessionMarker::Enabling> running;
        if (const auto release = acquireLock()) {
            const auto marker = readMarker();
            if (replaced(marker)) {
                (*release)();
                return Outcome::markerGone;
            }
            const auto enabling = usable(marker) ? marker->enabling : std::nullopt;
            bool confirmed = false;
            try {
                // Without its marker, sleep that reads on already needs no command.
                confirmed = (!usable(marker) && power->readback().confirmedDisabled()) ||
                            power->setSleepDisabled(false, stop).confirmedDisabled();
            } catch (const std::exception&) {
                // A failed attempt; the pause below decides whether there is another.
            }
            if (confirmed && (!enabling || commandEnded)) {
                clearMarker();
                (*release)();
                return Outcome::reverted;
            }
            (*release)();
            if (confirmed)
                running = enabling;
        }
        if (running) {
            // Sleep is on, but the owner's command may still turn it off.
            try {
                if (!waitForCommand || waitForCommand(*running, stop)) {
                    commandEnded = true;
                    continue; // sleep on once more, at once
                }
            } catch (const CancellationError&) {
                return Outcome::revertFailed;
            }
        }
        try {
            sleep(revertBackoff(attempt), stop);
        } catch (const CancellationError&) {
            return Outcome::revertFailed;
        }
    }
}

double ClosedLidWatchdog::revertBackoff(int attempt) {
    double pause = initialRevertBackoff;
    for (int i = 0; i < attempt && pause < maxRevertBackoff; ++i)
        pause = std::min(pause * 2, maxRevertBackoff);
    return pause;
}

double ClosedLidWatchdog::suspendingNow() {
    const auto read = [] {
        timespec now{};
        ::clock_gettime(CLOCK_MONOTONIC, &now);
        return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
    };
    static const double origin = read();
    return read() - origin;
}

void ClosedLidWatchdog::sleepContinuous(double seconds, std::stop_token stop) {
    if (stop.stop_requested())
        throw CancellationError();
    if (!(seconds > 0))
        return;
    FileDescriptor timer(::timerfd_create(CLOCK_BOOTTIME, TFD_CLOEXEC));
    FileDescriptor wake(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
    itimerspec due{};
    due.it_value = timespecOf(seconds);
    if (!timer.valid() || !wake.valid() || ::timerfd_settime(timer.get(), 0, &due, nullptr) != 0) {
        // Without a timer descriptor: plain sleeps on the same clock, looking at `stop` between.
        for (double left = seconds; left > 0 && !stop.stop_requested(); left -= 0.1) {
            timespec slice = timespecOf(std::min(left, 0.1));
            while (::clock_nanosleep(CLOCK_BOOTTIME, 0, &slice, &slice) == EINTR) {
            }
        }
    } else {
        const std::stop_callback onStop(stop, [fd = wake.get()] {
            const std::uint64_t one = 1;
            (void)!::write(fd, &one, sizeof one);
        });
        pollfd descriptors[2] = {{timer.get(), POLLIN, 0}, {wake.get(), POLLIN, 0}};
        while (::poll(descriptors, 2, -1) < 0 && errno == EINTR) {
        }
    }
    if (stop.stop_requested())
        throw CancellationError();
}

} // namespace oculant

// Runs closed-lid power commands one at a time and confirms each by readback.
#include "OculantCore/ClosedLid/Power/SerialPowerDriver.h"

#include "OculantCore/ClosedLid/Power/CancellationError.h"
#include "OculantCore/ClosedLid/Power/ClosedLidPowerError.h"
#include "OculantPlatform/Foundation/Clock.h"

#include <chrono>
#include <cmath>
#include <ctime>
#include <thread>

namespace oculant {

namespace {

// Sleeps on the clock that keeps running through system sleep, so the window ends on time even
// when the machine slept meanwhile.
void sleepContinuous(double seconds) {
    timespec interval{};
    interval.tv_sec = static_cast<time_t>(seconds);
    interval.tv_nsec = static_cast<long>(std::fmod(seconds, 1.0) * 1e9);
    // clock_nanosleep returns the error number itself rather than setting errno. On EINTR it
    // writes the time still left into `interval`, so each retry sleeps only the rest; 0.05 s
    // splits into tv_sec 0 and tv_nsec 50000000.
    while (::clock_nanosleep(CLOCK_BOOTTIME, 0, &interval, &interval) == EINTR) {
    }
}

// A command that turns system sleep off is confirmed by a reading reporting confirmedEnabled;
// turning sleep back on and sleeping now both need confirmedDisabled.
bool confirms(const PowerCommand& command, const ClosedLidReadback& reading) {
    if (command.kind == PowerCommand::Kind::setSleepDisabled && command.disabled)
        return reading.confirmedEnabled();
    return reading.confirmedDisabled();
}

// One command's whole life: wait for the one before, run, then confirm by readback.
ClosedLidReadback carryOut(const std::optional<std::shared_future<ClosedLidReadback>>& previous,
                           PowerCommandRunning& runner, const PowerCommand& command,
                           const SerialPowerDriver::Read& read,
                           const std::function<void()>& waitingForPrevious, double confirmationWindow) {
    // A driver's first command has no predecessor and runs at once.
    if (previous) {
        if (waitingForPrevious)
            waitingForPrevious();
        previous->wait(); // its result or error is its own caller's
    }
    runner.run(command);
    const Clock& clock = SystemClock::shared();
    // The window starts only after the runner returns, so a slow runner does not use it up; a
    // runner error propagates before any reading is taken.
    const double deadline = clock.continuous() + confirmationWindow;
    // At least one reading is always taken. With the default 1 s window and 0.05 s polls, readings
    // come at about 0, 0.05 … 0.95 s, and the sleep that reaches 1 s is followed by the throw,
    // with no further reading.
    for (;;) {
        const ClosedLidReadback reading = read();
        if (confirms(command, reading))
            return reading;
        sleepContinuous(SerialPowerDriver::pollInterval);
        if (clock.continuous() >= deadline)
            throw ClosedLidPowerError(ClosedLidPowerError::Code::readbackMismatch);
    }
}

} // namespace

SerialPowerDriver::SerialPowerDriver(std::shared_ptr<PowerCommandRunning> runner, Read readback,
                                     std::function<void()> waitingForPrevious, double confirmationWindow)
    : m_runner(std::move(runner)), m_read(std::move(readback)),
      m_waitingForPrevious(std::move(waitingForPrevious)), m_confirmationWindow(confirmationWindow) {}

std::shared_future<ClosedLidReadback> SerialPowerDriver::enqueue(const PowerCommand& command) {
    // Under the lock, taking m_tail as the predecessor and replacing it is one step, so concurrent
    // callers are chained in the order they get the lock.
    std::lock_guard lock(m_mutex);
    std::promise<ClosedLidReadback> promise;
    std::shared_future<ClosedLidReadback> result = promise.get_future().share();
    // The thread captures everything by value, including the shared runner and the predecessor
    // future, so it keeps working after the driver is destroyed. `mutable` lets it fulfil its own
    // promise.
    std::thread([previous = m_tail, runner = m_runner, command, read = m_read, waiting = m_waitingForPrevious,
                 window = m_confirmationWindow, promise = std::move(promise)]() mutable {
        try {
            promise.set_value(carryOut(previous, *runner, command, read, waiting, window));
        } catch (...) {
            promise.set_exception(std::current_exception());
        }
    }).detach();
    m_tail = result;
    return result;
}

ClosedLidReadback SerialPowerDriver::wait(const std::shared_future<ClosedLidReadback>& result,
                                          const std::stop_token& stop) {
    if (stop.stop_possible()) {
        // Without a stop source this loop is skipped and get() just blocks. Otherwise a stop is
        // checked every 10 ms; the promise is still fulfilled later by the command thread.
        while (result.wait_for(std::chrono::milliseconds(10)) != std::future_status::ready) {
            if (stop.stop_requested())
                throw CancellationError(); // the command itself runs on
        }
    }
    return result.get();
}

ClosedLidReadback SerialPowerDriver::setSleepDisabled(bool disabled, std::stop_token stop) {
    return wait(enqueue(PowerCommand::setSleepDisabled(disabled)), stop);
}

ClosedLidReadback SerialPowerDriver::readback() {
    return m_read();
}

// The readback that confirmed the command is dropped; errors from wait() still propagate.
void SerialPowerDriver::sleep(std::stop_token stop) {
    (void)wait(enqueue(PowerCommand::sleep()), stop);
}

} // namespace oculant

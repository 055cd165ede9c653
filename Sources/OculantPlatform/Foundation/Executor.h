#pragma once

#include <cstdint>
#include <functional>

namespace oculant {

using TimerID = std::uint64_t;

// Where the application's main-thread work runs. `post` may be called from any thread; every
// other call, and every function it runs, happens on the executor's own thread. Delays are
// measured on the monotonic clock.
//
// Real implementation: `QtExecutor` (OculantUI/Platform, over Qt's event loop). No stand-in: every
// program that runs the model has an event loop. Fake: `ManualExecutor` (virtual time) in
// tests/support/ManualExecutor.h.
class Executor {
public:
    virtual ~Executor() = default;
    virtual void post(std::function<void()> work) = 0;
    virtual TimerID schedule(double delaySeconds, std::function<void()> work) = 0;
    virtual TimerID scheduleRepeating(double intervalSeconds, std::function<void()> work) = 0;
    // Cancelling an unknown or finished timer does nothing.
    virtual void cancel(TimerID timer) = 0;
};

} // namespace oculant

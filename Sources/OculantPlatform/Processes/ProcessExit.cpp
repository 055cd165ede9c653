#include "OculantPlatform/Processes/ProcessExit.h"

#include "OculantPlatform/Foundation/DescriptorWatcher.h"
#include "OculantPlatform/Foundation/FileDescriptor.h"
#include "OculantPlatform/Processes/ProcessStartTime.h"
#include "OculantPlatform/Processes/TimerTicker.h"

#include <condition_variable>
#include <memory>
#include <mutex>
#include <sys/syscall.h>
#include <unistd.h>

namespace oculant::ProcessExit {

namespace {

bool isThatProcess(std::int32_t pid, std::int64_t startMicros) {
    const auto current = ProcessStartTime::micros(pid);
    return current && *current == startMicros;
}

// One registration: its handler runs once, whichever of the exit watch and the second start-time
// check comes first; cancelling takes the handler away.
struct Registration : std::enable_shared_from_this<Registration> {
    std::mutex lock;
    std::function<void()> handler;
    FileDescriptor pidfd;
    DescriptorWatch watch;
    std::function<void()> stopPolling;

    void fire() {
        std::function<void()> taken;
        {
            std::lock_guard guard(lock);
            taken = std::move(handler);
            handler = nullptr;
        }
        stopWatching();
        if (taken)
            taken();
    }

    void cancel() {
        {
            std::lock_guard guard(lock);
            handler = nullptr;
        }
        stopWatching();
    }

  private:
    // The watch's own handler holds this registration; stopping the watch lets it go.
    void stopWatching() {
        watch.cancel();
        if (stopPolling)
            stopPolling();
    }
};

} // namespace

Cancel registerExit(std::int32_t pid, std::int64_t startMicros, std::function<void()> handler) {
    if (pid <= 0 || !isThatProcess(pid, startMicros)) {
        handler();
        return [] {};
    }
    auto registration = std::make_shared<Registration>();
    registration->handler = std::move(handler);
    registration->pidfd.reset(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)));
    if (registration->pidfd.valid()) {
        // A pidfd becomes readable once the process has exited.
        registration->watch = watchDescriptor(registration->pidfd.get(), DescriptorReadiness::readable,
                                              [registration] { registration->fire(); });
    } else {
        // No pidfd (an old kernel, or out of descriptors): look at the process once a second.
        registration->stopPolling = timerTicker(1.0, [registration, pid, startMicros] {
            if (!isThatProcess(pid, startMicros))
                registration->fire();
        });
    }
    // The process may have ended before the watch was in place (and its pid reused since).
    if (!isThatProcess(pid, startMicros))
        registration->fire();
    std::weak_ptr<Registration> weak = registration;
    return [weak] {
        if (auto alive = weak.lock())
            alive->cancel();
    };
}

void wait(std::int32_t pid, std::int64_t startMicros, std::stop_token stop) {
    struct Waiter {
        std::mutex lock;
        std::condition_variable changed;
        bool finished = false;
        void finish() {
            {
                std::lock_guard guard(lock);
                finished = true;
            }
            changed.notify_all();
        }
    };
    auto waiter = std::make_shared<Waiter>();
    Cancel cancel = registerExit(pid, startMicros, [waiter] { waiter->finish(); });
    {
        std::stop_callback onStop(stop, [waiter] { waiter->finish(); });
        std::unique_lock guard(waiter->lock);
        waiter->changed.wait(guard, [&] { return waiter->finished; });
    }
    cancel();
}

} // namespace oculant::ProcessExit

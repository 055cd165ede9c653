#pragma once

#include "OculantCore/ClosedLid/Service/ClosedLidEnvironment.h"
#include "OculantCore/ClosedLid/Power/ClosedLidPowerControlling.h"
#include "OculantCore/ClosedLid/Service/ClosedLidService.h"
#include "OculantCore/ClosedLid/Session/ClosedLidSessionGuard.h"
#include "OculantServices/ClosedLid/HelperTransporting.h"
#include "OculantServices/ClosedLid/RetryBackoff.h"
#include "OculantServices/ClosedLid/TickLoop.h"

#include "OculantPlatform/Simulation/SimulatedMac.h"

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

namespace oculant {

class Executor;

// The closed-lid service inside the application: every request is handled as one owner, fixed
// for the transport's life. The service's calls block (a power command takes seconds), so they
// run on one worker thread, one after another in the order they were asked for (an end is handled
// after the enable it follows, never before it), and each answer is posted to the main executor;
// nothing on the main thread waits for the service. The tick loop starts at the first request or
// `startTicking()` and runs until the transport is destroyed, which first lets the worker finish
// everything already asked of it (a released lease turns sleep back on).
class LocalClosedLidTransport final : public HelperTransporting {
public:
    static constexpr const char* buildIdentity = "local-sudo";

    struct Options {
        std::shared_ptr<ClosedLidSessionGuard> sessionGuard;
        // What the service drives; in the application, the session guard itself.
        std::shared_ptr<ClosedLidPowerControlling> power;
        // Absent: NativeClosedLidPower::environment() of the simulated Mac `simulatedRoot`.
        ClosedLidService::ReadEnvironment environment;
        SimulatedRoot simulatedRoot;
        // Absent: seconds on the continuous clock since the transport's creation.
        ClosedLidService::ReadClock clock;
        double tickInterval = 1;
        std::shared_ptr<RetryBackoff> backoff = std::make_shared<RetryBackoff>(1, 30);
        // Absent: the loop's own wait.
        TickLoop::Sleep sleep;
        bool autostart = false;
    };

    LocalClosedLidTransport(Executor& executor, Options options);
    ~LocalClosedLidTransport() override;

    // Whatever the service throws instead of replying is caught on the worker thread and
    // answered as its ClosedLidFailure.
    void send(const HelperRequest& request, std::function<void(Result)> completion) override;
    // Releases this owner's lease on the service side, later; returns at once.
    void invalidate() override;
    // Starts the tick loop.
    void startService() override { startTicking(); }
    void startTicking();
    bool ticking() const { return m_ticker != nullptr; }

    // The session guard's crash-recovery result (`notChecked` without a guard), and its
    // acknowledgement of a manual restore of normal sleep (false without a guard); both answer
    // on the main thread.
    void recovery(std::function<void(ClosedLidSessionGuard::Recovery)> completion) override;
    void acknowledgeRestore(std::function<void(bool)> completion) override;
    // The handler for the watchdog spawner's news that no crash-recovery watchdog can run: it ends
    // the lease with watchdogUnavailable and turns sleep back on, later, on the worker, and
    // tells the client. Safe to call from any thread, also once the transport has gone (it then
    // does nothing).
    std::function<void()> watchdogLost();

    // The permission was just set up: a service that waits for it tries again now instead of at
    // its next, possibly 30-second, tick; answers on the main thread once that try, or a tick's
    // try already under way, has ended.
    void retryForPermission(std::function<void()> completion) override;

    const UUID& owner() const { return m_owner; }
    const std::shared_ptr<ClosedLidSessionGuard>& sessionGuard() const { return m_sessionGuard; }

private:
    // Queues `work` for the worker; what it returns runs on the main thread while the transport
    // lives. Work that throws delivers nothing; the worker goes on with the next.
    void background(std::function<std::function<void()>()> work);
    void runWorker(const std::weak_ptr<int>& alive);

    Executor& m_executor;
    const UUID m_owner = UUID::random();
    const std::shared_ptr<ClosedLidService> m_service;
    const std::shared_ptr<RetryBackoff> m_backoff;
    const std::shared_ptr<ClosedLidSessionGuard> m_sessionGuard;
    const double m_tickInterval;
    const TickLoop::Sleep m_sleep;
    // Expires when the transport goes: replies posted after that are dropped.
    std::shared_ptr<int> m_alive = std::make_shared<int>(0);
    // Where news from other threads goes while the transport lives; cleared by the destructor.
    struct Relay {
        std::mutex mutex;
        LocalClosedLidTransport* transport = nullptr;
    };
    const std::shared_ptr<Relay> m_relay = std::make_shared<Relay>();

    std::mutex m_queueMutex;
    std::condition_variable m_queueChanged;
    std::deque<std::function<std::function<void()>()>> m_queue;
    bool m_closing = false;
    std::thread m_worker; // started once everything above exists

    std::unique_ptr<TickLoop> m_ticker; // destroyed first: it calls the service
};

} // namespace oculant

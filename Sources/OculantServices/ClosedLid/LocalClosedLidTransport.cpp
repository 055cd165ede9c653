#include "OculantServices/ClosedLid/LocalClosedLidTransport.h"

#include "OculantCore/ClosedLid/Power/NativeClosedLidPower.h"
#include "OculantPlatform/Foundation/Executor.h"

#include <ctime>

namespace oculant {

namespace {

double continuousSeconds() {
    timespec time{};
    ::clock_gettime(CLOCK_BOOTTIME, &time);
    return static_cast<double>(time.tv_sec) + static_cast<double>(time.tv_nsec) / 1e9;
}

ClosedLidService::ReadClock serviceClock(ClosedLidService::ReadClock clock) {
    if (clock)
        return clock;
    // Seconds since creation on the clock that keeps counting while the machine sleeps.
    return [created = continuousSeconds()] { return continuousSeconds() - created; };
}

ClosedLidService::ReadEnvironment serviceEnvironment(ClosedLidService::ReadEnvironment environment,
                                                     SimulatedRoot root) {
    if (environment)
        return environment;
    return SystemClosedLidPowerReader::environment(std::move(root));
}

ClosedLidService::Heartbeat serviceHeartbeat(const std::shared_ptr<ClosedLidSessionGuard>& sessionGuard) {
    if (!sessionGuard)
        return {};
    return [sessionGuard] { return sessionGuard->beat(); };
}

} // namespace

LocalClosedLidTransport::LocalClosedLidTransport(Executor& executor, Options options)
    : m_executor(executor),
      m_service(std::make_shared<ClosedLidService>(
          options.power, serviceEnvironment(std::move(options.environment), std::move(options.simulatedRoot)),
          serviceClock(std::move(options.clock)), buildIdentity, serviceHeartbeat(options.sessionGuard))),
      m_backoff(std::move(options.backoff)), m_sessionGuard(std::move(options.sessionGuard)),
      m_tickInterval(options.tickInterval), m_sleep(std::move(options.sleep)) {
    m_relay->transport = this;
    m_worker = std::thread([this, alive = std::weak_ptr<int>(m_alive)] { runWorker(alive); });
    if (options.autostart)
        startTicking();
}

LocalClosedLidTransport::~LocalClosedLidTransport() {
    {
        std::lock_guard lock(m_relay->mutex);
        m_relay->transport = nullptr;
    }
    m_alive.reset();
    // The worker finishes what was asked of it (answers are dropped now), then ends.
    {
        std::lock_guard lock(m_queueMutex);
        m_closing = true;
    }
    m_queueChanged.notify_all();
    m_worker.join();
    m_ticker.reset();
}

void LocalClosedLidTransport::startTicking() {
    if (m_ticker)
        return;
    const std::shared_ptr<ClosedLidService> service = m_service;
    TickLoop::Target target{
        [service] { service->start(); },
        // A tick that ended the lease or moved the phase is told to the client at once: it would
        // otherwise hear of it at its next request, or never while it holds no lease. That holds
        // also for a tick that changed something and then threw (the setting could not be read
        // after a failed reset): its change has happened all the same.
        [this, service, executor = &m_executor, alive = std::weak_ptr<int>(m_alive)] {
            const ClosedLidService::Outline before = service->outline();
            const auto tellIfChanged = [&] {
                if (service->outline() == before)
                    return;
                executor->post([this, alive] {
                    if (!alive.expired() && onServiceChange)
                        onServiceChange();
                });
            };
            try {
                service->tick();
            } catch (...) {
                tellIfChanged();
                throw;
            }
            tellIfChanged();
        },
        [service] { return service->isRetryingForPermission(); },
        [service] { return service->isResting(); },
    };
    m_ticker = std::make_unique<TickLoop>(std::move(target), m_tickInterval, m_backoff, m_sleep);
}

void LocalClosedLidTransport::background(std::function<std::function<void()>()> work) {
    {
        std::lock_guard lock(m_queueMutex);
        m_queue.push_back(std::move(work));
    }
    m_queueChanged.notify_all();
}

void LocalClosedLidTransport::runWorker(const std::weak_ptr<int>& alive) {
    for (;;) {
        std::function<std::function<void()>()> work;
        {
            std::unique_lock lock(m_queueMutex);
            m_queueChanged.wait(lock, [this] { return m_closing || !m_queue.empty(); });
            if (m_queue.empty())
                return;
            work = std::move(m_queue.front());
            m_queue.pop_front();
        }
        std::function<void()> deliver;
        try {
            deliver = work();
        } catch (...) {
            // Nothing to tell; the work after it still runs.
        }
        if (deliver)
            m_executor.post([alive, deliver = std::move(deliver)] {
                if (!alive.expired())
                    deliver();
            });
    }
}

void LocalClosedLidTransport::send(const HelperRequest& request, std::function<void(Result)> completion) {
    startTicking();
    m_backoff->reset();
    TickLoop* ticker = m_ticker.get();
    ticker->wake();
    background([service = m_service, ticker, request, owner = m_owner, completion = std::move(completion)] {
        Result result;
        try {
            service->start();
            // A failure the loop rested on is retried first, as a tick would have meanwhile.
            service->catchUp();
            result = service->handle(request, owner);
        } catch (...) {
            result = ClosedLidFailure::caught();
        }
        // The request may have ended the rest (a lease begins): the loop looks again.
        ticker->wake();
        return std::function<void()>([completion, result = std::move(result)] { completion(result); });
    });
}

void LocalClosedLidTransport::invalidate() {
    TickLoop* ticker = m_ticker.get();
    background([this, service = m_service, ticker, owner = m_owner] {
        const ClosedLidService::Outline before = service->outline();
        service->disconnected(owner);
        if (ticker)
            ticker->wake();
        if (service->outline() == before)
            return std::function<void()>();
        // Delivered only while the transport lives.
        return std::function<void()>([this] {
            if (onServiceChange)
                onServiceChange();
        });
    });
}


std::function<void()> LocalClosedLidTransport::watchdogLost() {
    return [relay = m_relay] {
        std::lock_guard lock(relay->mutex);
        if (!relay->transport)
            return;
        LocalClosedLidTransport* transport = relay->transport;
        transport->m_executor.post([transport, alive = std::weak_ptr<int>(transport->m_alive)] {
            if (alive.expired())
                return;
            transport->background([transport, service = transport->m_service] {
                const ClosedLidService::Outline before = service->outline();
                service->stop(ClosedLidStopReason::watchdogUnavailable);
                if (service->outline() == before)
                    return std::function<void()>();
                return std::function<void()>([transport] {
                    if (transport->onServiceChange)
                        transport->onServiceChange();
                });
            });
        });
    };
}

void LocalClosedLidTransport::recovery(std::function<void(ClosedLidSessionGuard::Recovery)> completion) {
    if (!m_sessionGuard) {
        completion(ClosedLidSessionGuard::Recovery{});
        return;
    }
    background([guard = m_sessionGuard, completion = std::move(completion)] {
        return std::function<void()>([completion, recovery = guard->recovery()] { completion(recovery); });
    });
}

void LocalClosedLidTransport::acknowledgeRestore(std::function<void(bool)> completion) {
    if (!m_sessionGuard) {
        completion(false);
        return;
    }
    background([guard = m_sessionGuard, completion = std::move(completion)] {
        bool restored = false;
        try {
            restored = guard->acknowledgeManualRestore();
        } catch (...) {
            // The setting could not be read: normal sleep is not confirmed.
        }
        return std::function<void()>([completion, restored] { completion(restored); });
    });
}

void LocalClosedLidTransport::retryForPermission(std::function<void()> completion) {
    m_backoff->reset();
    background([service = m_service, completion = std::move(completion)] {
        try {
            service->retryForPermission();
        } catch (...) {
            // The try has ended all the same; the service keeps its state.
        }
        return completion;
    });
}

} // namespace oculant

#include "OculantControl/Agents/AgentRenewer.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <random>
#include <thread>

namespace oculant {

namespace {

// Unbounded and fed from any thread; one consumer.
class EventQueue {
  public:
    void yield(AgentRenewer::Event event) {
        {
            std::lock_guard lock(m_mutex);
            m_events.push_back(event);
        }
        m_ready.notify_one();
    }

    AgentRenewer::Event next() {
        std::unique_lock lock(m_mutex);
        m_ready.wait(lock, [&] { return !m_events.empty(); });
        const auto event = m_events.front();
        m_events.pop_front();
        return event;
    }

  private:
    std::mutex m_mutex;
    std::condition_variable m_ready;
    std::deque<AgentRenewer::Event> m_events;
};

} // namespace

AgentRenewer::AgentRenewer(const std::string& agent, const std::string& run, std::int32_t pid,
                           AgentLifecycle lifecycle, AgentPIDs pids, std::function<Date()> now, double interval,
                           Ticker ticker, ExitSource onExit, Pause pause)
    : m_command{AgentCommand::Verb::renew, agent, run, false, std::nullopt, false}, m_agentPID(pid),
      m_lifecycle(std::move(lifecycle)), m_pids(std::move(pids)), m_now(std::move(now)), m_interval(interval),
      m_ticker(std::move(ticker)), m_onExit(std::move(onExit)), m_pause(std::move(pause)) {
    if (!m_pause)
        m_pause = [](double seconds) { std::this_thread::sleep_for(std::chrono::duration<double>(seconds)); };
}

std::optional<AgentRenewer::Exit> AgentRenewer::settle(const UUID& holdID, std::int64_t agentStart) const {
    // Renewers of a burst of runs spread their asks, so that they do not come back all at once.
    std::minstd_rand spread(static_cast<unsigned>(m_agentPID) ^ static_cast<unsigned>(std::hash<UUID>{}(holdID)));
    std::uniform_real_distribution<double> share(0.5, 1.5);
    double pause = firstPendingPause;
    // A lease not granted within its own length is left to the run's next begin.
    const Date givenUp = m_now().adding(AgentLifecycle::leaseSeconds);
    for (;;) {
        // A command of the run under way (the begin that started this renewer, still asking)
        // is waited for, so that a lease it gets granted is not asked for again.
        try {
            m_lifecycle.locked(m_command, [] { return ControlResponse{}; });
        } catch (...) {
            // The lock's own failure is met again, and told, by the ask.
        }
        if (m_pids.startMicros(m_agentPID) != agentStart)
            return Exit::agentExited;
        const auto record = m_lifecycle.currentRecord(m_command);
        if (!record || record->holdID != holdID)
            return Exit::recordGone;
        if (!record->leasePending)
            return std::nullopt; // another command of the run had it answered
        try {
            // The renewal of a pending record asks for its lease again.
            const auto reply = m_lifecycle.run(m_command, m_now());
            if (reply.ok)
                return std::nullopt;
            if (!AgentLifecycle::turnedAway(reply))
                return Exit::holdEnded;
        } catch (...) {
            // Asked without an answer, or turned away: asked again. No application: the record
            // is gone at the next look.
        }
        if (m_now() >= givenUp)
            return Exit::appUnavailable;
        m_pause(pause * share(spread));
        pause = std::min(pause * 2, lastPendingPause);
    }
}

AgentRenewer::Exit AgentRenewer::run() const {
    // 1. The agent, as it is now: a later process under the same pid is not the agent.
    const auto agentStart = m_pids.startMicros(m_agentPID);
    if (!agentStart)
        return Exit::agentExited;
    // 2. The hold this renewer looks after, once the application has granted it.
    auto first = m_lifecycle.currentRecord(m_command);
    if (!first)
        return Exit::recordGone;
    if (first->leasePending) {
        if (const auto stopped = settle(first->holdID, *agentStart))
            return *stopped;
        first = m_lifecycle.currentRecord(m_command);
        if (!first)
            return Exit::recordGone;
    }
    const UUID holdID = first->holdID;

    // 3. Both sources only feed the queue.
    const auto events = std::make_shared<EventQueue>();
    Cancel cancelExit = m_onExit(m_agentPID, *agentStart, [events] { events->yield(Event::exited); });
    Cancel cancelTicker = m_ticker(m_interval, [events] { events->yield(Event::tick); });

    // 4. One event at a time.
    const auto loop = [&] {
        bool failedBefore = false;
        for (;;) {
            if (events->next() == Event::exited)
                return Exit::agentExited;
            if (m_pids.startMicros(m_agentPID) != agentStart)
                return Exit::agentExited;
            const auto record = m_lifecycle.currentRecord(m_command);
            if (!record || record->holdID != holdID)
                return Exit::recordGone;
            try {
                if (!m_lifecycle.run(m_command, m_now()).ok)
                    return Exit::holdEnded;
                failedBefore = false;
            } catch (...) {
                if (failedBefore)
                    return Exit::appUnavailable;
                failedBefore = true;
            }
        }
    };
    const Exit exit = loop();

    // 5. Neither source calls again once cancelled.
    if (cancelTicker)
        cancelTicker();
    if (cancelExit)
        cancelExit();
    return exit;
}

} // namespace oculant

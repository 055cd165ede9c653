#pragma once

#include "OculantControl/Agents/AgentCommand.h"
#include "OculantControl/Agents/AgentLifecycle.h"
#include "OculantControl/Agents/AgentPIDs.h"
#include "OculantPlatform/Foundation/Date.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace oculant {

// The loop of the detached renewer: renews one run's lease every `interval` while the agent
// process lives, the run record still names the hold it started with, and the application keeps
// granting the renewal. It never ends a hold; once it stops, the hold runs out at its last expiry.
// A lease its run's begin asked for without being answered (turned away, or no answer in time) it
// first asks for again under the same id, after growing pauses, until the application answers.
//
// The exit notice and the ticks arrive on other threads; both only put an event into one queue
// that `run()` takes from, one at a time, so renewals never overlap.
class AgentRenewer {
  public:
    // Why the loop stopped.
    enum class Exit { agentExited, recordGone, holdEnded, appUnavailable };
    enum class Event { exited, tick };

    using Cancel = std::function<void()>;
    // Calls the handler every `seconds`, the first time one interval from now, until cancelled.
    using Ticker = std::function<Cancel(double seconds, std::function<void()> handler)>;
    // Calls the handler once when the process (pid, start time) exits, or at once when it is
    // not (or no longer) that process.
    using ExitSource = std::function<Cancel(std::int32_t pid, std::int64_t startMicros, std::function<void()> handler)>;
    // Waits about this many seconds; empty: the thread sleeps.
    using Pause = std::function<void(double seconds)>;

    // Seconds between two renewals.
    static constexpr double interval = 120;
    // The pauses between two asks for a pending lease: from the first, doubling up to the last,
    // each spread by up to half of itself either way.
    static constexpr double firstPendingPause = 0.2;
    static constexpr double lastPendingPause = 2;

    AgentRenewer(const std::string& agent, const std::string& run, std::int32_t pid, AgentLifecycle lifecycle,
                 AgentPIDs pids, std::function<Date()> now, double interval, Ticker ticker, ExitSource onExit,
                 Pause pause = {});

    const AgentCommand& command() const { return m_command; }

    // Runs until the first reason to stop and returns it.
    Exit run() const;

  private:
    // Asks again for the pending lease of the record naming `holdID` until it is answered; nothing
    // when the run is held (the loop goes on), else why to stop.
    std::optional<Exit> settle(const UUID& holdID, std::int64_t agentStart) const;

    AgentCommand m_command; // renew, the run's agent and run, no pid, not from a hook
    std::int32_t m_agentPID;
    AgentLifecycle m_lifecycle;
    AgentPIDs m_pids;
    std::function<Date()> m_now;
    double m_interval;
    Ticker m_ticker;
    ExitSource m_onExit;
    Pause m_pause;
};

} // namespace oculant

#pragma once

#include "OculantCore/ClosedLid/Service/ClosedLidPolicy.h"
#include "OculantServices/ClosedLid/ClosedLidControlling.h"
#include "OculantServices/ClosedLid/HelperTransporting.h"

#include "OculantPlatform/Simulation/SimulatedMac.h"

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace oculant {

class Executor;

// The application's one client of the closed-lid service. It holds at most one lease for the
// whole application: it turns closed lid on (a status check, then an enable with the safety
// policy), keeps the lease alive (a status request every 5 seconds, a heartbeat instead on every
// fourth cycle), turns it off (accepting the end only once sleep reads normal again), and reports
// the loss of a held lease once through `onEnded`. Everything runs on the executor's thread.
//
// The operation token orders the operations: enable, disable, sleepNow and invalidate replace
// it, and every reply that arrives under a replaced token is a cancellation.
class ClosedLidController final : public ClosedLidControlling {
public:
    // The build identity the service's state must report.
    using ExpectedBuild = std::function<std::string()>;

    static constexpr double keepAliveInterval = 5;
    static constexpr int heartbeatEvery = 4;
    // Seconds before a state caught in the middle of a power command is asked for again.
    static constexpr double catchUpDelay = 1;

    ClosedLidController(Executor& executor, std::unique_ptr<HelperTransporting> transport,
                        ExpectedBuild expectedBuild);
    ~ClosedLidController() override;

    // The waits of the application's wiring that tests of the running application shorten; each
    // one not given keeps its usual length.
    struct Intervals {
        // How often the watchdogs look at the marker (ClosedLidWatchdogLaunch::markerPoll).
        std::optional<std::chrono::milliseconds> watchdogMarkerPoll = std::nullopt;
        // How long an unchanged heartbeat is a stall to the watchdogs; the guard's heartbeats then
        // come as much more often as that is shorter.
        std::optional<std::chrono::milliseconds> watchdogHeartbeatTimeout = std::nullopt;
        // Between the service's ticks (leases, heartbeats, the look at the session's marker and
        // at the sleep setting), in place of 1 s.
        std::optional<std::chrono::milliseconds> tick = std::nullopt;
        // How long a power change waits for the session's file lock held elsewhere before it
        // answers that closed-lid state is busy (ClosedLidFileLock::defaultTimeout).
        std::optional<std::chrono::milliseconds> lockWait = std::nullopt;
    };

    // The application's wiring: the in-process service over the sudo-driven power commands, its
    // session guard with the marker store in `stateDirectory` and the crash-recovery watchdog
    // (Contents/MacOS/oculant in the bundle of `program`, the application's file as its entry
    // found it at start), the retry back-off and the transport, in the simulated Mac `root` when
    // there is one, with the `intervals` given. Starts nothing: `startService()` or the first
    // request starts the tick loop.
    static std::unique_ptr<ClosedLidController>
    configured(const std::filesystem::path& stateDirectory, Executor& executor, const SimulatedRoot& root,
               const std::filesystem::path& program, const Intervals& intervals);

    const std::optional<HelperState>& state() const override { return m_state; }
    const std::optional<std::string>& lastError() const override { return m_lastError; }
    bool pendingEnable() const override { return m_pendingEnable; }
    bool busy() const override { return m_busy; }
    bool hasLease() const override { return m_leaseID.has_value(); }
    // A lease is held and the service says closed lid is on.
    bool active() const { return hasLease() && m_state && m_state->enabled; }
    HelperTransporting& transport() { return *m_transport; }

    void startService() override;
    void enable(const ClosedLidPolicy& policy, Completion completion) override;
    void heartbeat(Completion completion) override;
    void refresh(Completion completion) override;
    void disable(Completion completion) override { end(false, std::move(completion)); }
    void sleepNow(Completion completion) override { end(true, std::move(completion)); }
    void invalidate() override;

private:
    // The state the service answered, or why there is none.
    using Sent =
        std::function<void(std::optional<HelperState> state, std::optional<ClosedLidFailure> failure)>;

    void sendRequest(const HelperRequest& request, bool checkBuild, Sent sent);
    void catchUp();
    void observe(const HelperState& state);
    void fail(const ClosedLidFailure& failure);
    void end(bool sleep, Completion completion);
    // The failure an enable or end leaves with, by the failure rule.
    ClosedLidFailure settle(const UUID& token, const ClosedLidFailure& failure);
    void startMonitoring();
    void stopMonitoring();
    void keepAliveCycle(std::uint64_t loop, int cycle);
    void setLastError(std::optional<std::string> text);
    void changed();

    Executor& m_executor;
    std::optional<HelperState> m_state;
    std::optional<std::string> m_lastError;
    bool m_pendingEnable = false;
    bool m_busy = false;
    std::unique_ptr<HelperTransporting> m_transport;
    ExpectedBuild m_expectedBuild;
    std::optional<UUID> m_leaseID;
    std::optional<UUID> m_leaseGeneration;
    // The keep-alive loop: its number (0 = none) and the timer of its next cycle.
    std::uint64_t m_monitoring = 0;
    std::uint64_t m_nextMonitoring = 1;
    std::optional<std::uint64_t> m_monitorTimer;
    // The next status request after an unsettled state (see `observe`).
    std::optional<std::uint64_t> m_catchUpTimer;
    UUID m_operation = UUID::random();
    // The failure that ended the current operation, which the operations it superseded answer.
    std::optional<ClosedLidFailure> m_operationFailure;
    // Expires with the controller: answers that arrive later are dropped.
    std::shared_ptr<int> m_alive = std::make_shared<int>(0);
};

} // namespace oculant

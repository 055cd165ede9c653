// The closed-lid service: answers closed-lid requests and keeps sleep in line with the lease.
#pragma once

#include "OculantCore/ClosedLid/Service/ClosedLidError.h"
#include "OculantCore/ClosedLid/Service/ClosedLidGovernor.h"
#include "OculantCore/ClosedLid/Power/ClosedLidPowerControlling.h"
#include "OculantCore/ClosedLid/Service/ClosedLidStopReason.h"
#include "OculantCore/ClosedLid/Service/HelperReply.h"
#include "OculantCore/ClosedLid/Service/HelperRequest.h"

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace oculant {

// Answers closed-lid requests and keeps the machine's sleep setting in line with the one lease:
// it owns the governor (lease and safety rules), drives a power controller through a phase state
// machine, and ticks to expire the lease, apply the safety rules, re-assert a drifted setting and
// retry after failures. The power controller's errors never escape it: each is read once where it
// is caught and becomes a reply or a phase with a message. Only what its readers (environment,
// clock, readback) throw reaches the caller.
//
// Operations may be called from any thread and run one at a time on the service's fields, but
// every wait (a power command or readback, the heartbeat action, another of its own operations)
// releases the service's mutex so that other calls run meanwhile: a status is answered during a
// slow enable, a disable supersedes a running enable. Each reset and enable takes a fresh
// operation token before its first wait and drops its results when a newer one has begun.
class ClosedLidService {
  public:
    using ReadEnvironment = std::function<ClosedLidEnvironment()>;
    // Seconds on the service's clock (the application's keeps counting while the machine sleeps).
    using ReadClock = std::function<double()>;
    // Runs on every tick while closed lid is on; answers why closed lid has to end when its
    // session can no longer be guarded.
    using Heartbeat = std::function<std::optional<ClosedLidStopReason>()>;

    ClosedLidService(std::shared_ptr<ClosedLidPowerControlling> power, ReadEnvironment environment,
                     ReadClock clock, std::string buildIdentity, Heartbeat heartbeat = {});

    // Runs the start-up reset once; every call returns when that reset has finished.
    void start();
    // `owner` identifies the client connection; the lease is tied to it.
    HelperReply handle(const HelperRequest& request, const UUID& owner);
    // The last failure was the power controller's permissionUnavailable and the phase is failed:
    // the tick loop retries more slowly.
    bool isRetryingForPermission() const;
    // The permission was just set up: waits for a reset under way on another thread (a tick's
    // retry, or the start-up reset) to end, then, while the service still retries for
    // permission, runs the tick that retries now. It returns once a try that may have used the
    // new permission has ended, so that what that try restored, or why it failed, is known.
    void retryForPermission();
    // No lease, no sleep pending, and either off with normal sleep confirmed (a tick would only
    // read the setting again) or failed with nothing at stake: sleep reads normal, or the power
    // command cannot even start and nothing says sleep is off. Ticking may pause until the next
    // request, which first calls `catchUp()`.
    bool isResting() const;
    // Without a lease: after a failure, retries the reset now; in off, reads the setting and
    // turns sleep back on when it no longer reads on; as the next tick would have.
    void catchUp();
    // One periodic check.
    void tick();
    // The client connection `owner` has gone away.
    void disconnected(const UUID& owner);
    // Something outside the rules ends closed-lid mode: the lease, if any, ends with `reason`, and
    // sleep is turned back on (then the machine sleeps when the lid is closed).
    void stop(ClosedLidStopReason reason);

    // What a client may have missed since its last reply when the service changed without its
    // asking (a tick's rules ended the lease, a disconnection, a retry that settled): the phase
    // and how many leases have ended so far. Reads no power setting.
    struct Outline {
        HelperPhase phase = HelperPhase::starting;
        std::uint64_t leaseEnds = 0;
        friend bool operator==(const Outline&, const Outline&) = default;
    };
    Outline outline() const;

  private:
    using Lock = std::unique_lock<std::mutex>;
    struct PowerFailure;

    // Every one of these is called, and returns, with `lock` held on m_mutex.
    void reset(Lock& lock);
    HelperReply enable(Lock& lock);
    void tickLocked(Lock& lock);
    void endLease(Lock& lock, const std::optional<ClosedLidStop>& stop);
    HelperReply status(Lock& lock);
    HelperReply heartbeat(Lock& lock, const HelperRequest& request, const UUID& owner);
    HelperReply disable(Lock& lock, const HelperRequest& request, const UUID& owner);
    HelperReply reply(bool ok, std::optional<HelperReplyCode> code = std::nullopt,
                      std::optional<std::string> text = std::nullopt) const;
    HelperReply failure(const ClosedLidError& error) const;
    void fail(const PowerFailure& failure);

    const std::shared_ptr<ClosedLidPowerControlling> m_power;
    const ReadEnvironment m_environment;
    const ReadClock m_clock;
    const std::string m_buildIdentity;
    const Heartbeat m_heartbeat;

    mutable std::mutex m_mutex;           // guards the fields below; released across every wait
    std::condition_variable m_resetEnded; // notified whenever a reset returns
    ClosedLidGovernor m_governor;
    HelperPhase m_phase = HelperPhase::starting;
    ClosedLidReadback m_readback;
    std::optional<std::string> m_message;
    bool m_started = false;
    std::optional<std::shared_future<void>> m_startup;
    bool m_resetConfirmed = false;
    bool m_pendingSleep = false;
    bool m_permissionFailure = false;
    bool m_commandCannotStart = false; // the last failure's power command could not be started
    std::uint64_t m_leaseEnds = 0;
    UUID m_operation = UUID::random();
};

} // namespace oculant

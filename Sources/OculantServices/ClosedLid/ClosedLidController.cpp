/*
 * Drives the closed-lid helper through a transport. `enable` checks status and then asks for a
 * lease, `end` disables or sleeps, and while a lease is held a keep-alive loop polls status and
 * sends heartbeats. Every reply passes through `sendRequest`. It drops replies once the controller
 * is gone, turns replies to a superseded operation into cancellations, and records each valid
 * state through `observe`. `m_operation` is a token that each `enable`, `end` and `invalidate`
 * replaces, and comparing it decides whether a completion may still clear the busy flags.
 * `observe` notices a lease that the service ended and schedules catch-up polls while the helper
 * is changing.
 */
#include "OculantServices/ClosedLid/ClosedLidController.h"

#include "OculantCore/ClosedLid/Service/HelperIdentity.h"
#include "OculantCore/ClosedLid/Service/HelperReplyCode.h"
#include "OculantPlatform/Foundation/Executor.h"

namespace oculant {

namespace {

constexpr const char* alreadyChanging = "Closed-lid is already active or changing.";
constexpr const char* refused = "The helper refused the request.";
constexpr const char* notConfirmedOff = "macOS hasn't confirmed closed-lid is off.";
constexpr const char* disconnected = "Closed-lid stopped. Enable closed-lid again to continue.";
constexpr const char* needsUpdate = "Closed-lid needs an update. Restart Oculant.";

// The service's refusal, with its sentence.
ClosedLidFailure refusal(const HelperReply& reply, const HelperState& state) {
    // Prefers the reply's own message, then the state's message, then the fixed refusal text.
    return ClosedLidFailure::failed(reply.message.value_or(state.message.value_or(refused)));
}

HelperRequest request(HelperAction action, std::optional<UUID> leaseID = std::nullopt,
                      std::optional<ClosedLidPolicy> policy = std::nullopt) {
    HelperRequest made;
    made.action = action;
    made.leaseID = leaseID;
    made.policy = policy;
    // Every request carries the protocol version, and `sendRequest` checks each reply's state
    // against the same constant.
    made.protocolVersion = HelperIdentity::protocolVersion;
    return made;
}

} // namespace

ClosedLidController::ClosedLidController(Executor& executor, std::unique_ptr<HelperTransporting> transport,
                                         ExpectedBuild expectedBuild)
    : m_executor(executor), m_transport(std::move(transport)), m_expectedBuild(std::move(expectedBuild)) {
    // The callbacks check a weak pointer to `m_alive`, so a notice that arrives after destruction
    // does nothing. The destructor also clears both callbacks.
    m_transport->onDisconnect = [this, alive = std::weak_ptr<int>(m_alive)] {
        if (!alive.expired())
            fail(ClosedLidFailure::failed(disconnected));
    };
    m_transport->onServiceChange = [this, alive = std::weak_ptr<int>(m_alive)] {
        if (!alive.expired())
            catchUp();
    };
}

ClosedLidController::~ClosedLidController() {
    // Cancels both timers so that no scheduled closure is left to run after destruction.
    stopMonitoring();
    if (m_catchUpTimer)
        m_executor.cancel(*m_catchUpTimer);
    m_transport->onDisconnect = nullptr;
    m_transport->onServiceChange = nullptr;
}

// The service changed on its own (its rules ended the lease, the watchdog's revert was found, a
// retry settled): one status request brings `state` up to date at once, and a lost lease is
// reported now rather than at the next keep-alive cycle, or never while no lease is held. Its
// failure is not the failure of any operation: it changes nothing else.
void ClosedLidController::catchUp() {
    sendRequest(request(HelperAction::status), false,
                [](std::optional<HelperState>, std::optional<ClosedLidFailure>) {});
}

void ClosedLidController::changed() {
    if (onChange)
        onChange();
}

void ClosedLidController::setLastError(std::optional<std::string> text) {
    // Equal text sends no change notice, so repeated successful polls do not fire `onChange`.
    if (m_lastError == text)
        return;
    m_lastError = std::move(text);
    changed();
}

void ClosedLidController::startService() {
    m_transport->startService();
}

void ClosedLidController::sendRequest(const HelperRequest& request, bool checkBuild, Sent sent) {
    // The token is captured when the request is sent and compared when the reply arrives.
    const UUID token = m_operation;
    m_transport->send(request, [this, alive = std::weak_ptr<int>(m_alive), token, checkBuild,
                                sent = std::move(sent)](HelperTransporting::Result result) {
        if (alive.expired())
            return;
        // Transport failures are passed on before the token check, so even a superseded operation
        // receives its own transport failure.
        if (const auto* failure = std::get_if<ClosedLidFailure>(&result)) {
            sent(std::nullopt, *failure);
            return;
        }
        const HelperReply& reply = std::get<HelperReply>(result);
        // For example, `enable`'s status reply that arrives after `end()` replaced `m_operation`
        // is neither observed nor used; it becomes a cancellation.
        if (m_operation != token) {
            sent(std::nullopt, ClosedLidFailure::cancellation());
            return;
        }
        // A reply with no state, or with another protocol version, is invalid, and its state is
        // not recorded.
        if (!reply.state || reply.state->protocolVersion != HelperIdentity::protocolVersion) {
            sent(std::nullopt, ClosedLidFailure::failed(std::string(helperMessages::invalidReply)));
            return;
        }
        const HelperState state = *reply.state;
        // A refusal's state is recorded too.
        observe(state);
        if (!reply.ok) {
            sent(std::nullopt, refusal(reply, state));
            return;
        }
        // The build check comes after `observe`, so a mismatching helper's state is still
        // recorded.
        if (checkBuild && state.buildIdentity != m_expectedBuild()) {
            sent(std::nullopt, ClosedLidFailure::failed(needsUpdate));
            return;
        }
        sent(state, std::nullopt);
    });
}

void ClosedLidController::observe(const HelperState& state) {
    m_state = state;
    // The lease counts as ended when the service reports another lease ID, or the same ID under a
    // different generation.
    if (m_leaseID &&
        (state.leaseID != m_leaseID || !m_leaseGeneration || state.generation != *m_leaseGeneration)) {
        // The lease ended on the service's side.
        m_leaseID.reset();
        m_leaseGeneration.reset();
        stopMonitoring();
        if (onEnded)
            onEnded(state.stopReason ? description(*state.stopReason)
                                     : std::string(helperMessages::leaseEnded));
    }
    // Caught in the middle of a power command, with neither a lease nor an operation of ours to
    // bring a later state: asked for again shortly, until it has settled.
    const bool unsettled = state.phase == HelperPhase::starting || state.phase == HelperPhase::enabling ||
                           state.phase == HelperPhase::disabling || state.phase == HelperPhase::sleeping;
    // At most one catch-up is pending at a time. While a lease is held, the keep-alive loop
    // already polls, and while busy, the operation's own replies bring new states.
    if (unsettled && !m_leaseID && !m_busy && !m_catchUpTimer)
        m_catchUpTimer = m_executor.schedule(catchUpDelay, [this, alive = std::weak_ptr<int>(m_alive)] {
            if (alive.expired())
                return;
            m_catchUpTimer.reset();
            catchUp();
        });
    changed();
}

void ClosedLidController::fail(const ClosedLidFailure& failure) {
    m_lastError = failure.text;
    // Read before `invalidate` clears the lease, so `onEnded` fires only when a lease was really
    // lost.
    const bool hadLease = hasLease();
    invalidate();
    // Set after `invalidate`, which resets it, so that `settle` can hand this failure to
    // operations it superseded.
    m_operationFailure = failure;
    if (hadLease && onEnded)
        onEnded(failure.text);
    changed();
}

void ClosedLidController::invalidate() {
    // A fresh token turns every reply still in flight into a cancellation.
    m_operation = UUID::random();
    m_operationFailure.reset();
    m_busy = false;
    m_pendingEnable = false;
    stopMonitoring();
    m_leaseID.reset();
    m_leaseGeneration.reset();
    m_transport->invalidate();
}

void ClosedLidController::refresh(Completion completion) {
    sendRequest(request(HelperAction::status), true,
                [this, completion = std::move(completion)](std::optional<HelperState> state,
                                                           std::optional<ClosedLidFailure> failure) {
                    // Success clears the last error, and a cancellation neither fails nor clears
                    // it. The completion receives the failure, or nothing on success.
                    if (state) {
                        setLastError(std::nullopt);
                    } else if (!failure->cancelled()) {
                        fail(*failure);
                    }
                    completion(std::move(failure));
                });
}

void ClosedLidController::heartbeat(Completion completion) {
    // With no lease, this fails at once, without a request and without calling `fail`.
    if (!m_leaseID) {
        completion(ClosedLidFailure::failed(std::string(helperMessages::enableAgain)));
        return;
    }
    sendRequest(request(HelperAction::heartbeat, m_leaseID), true,
                [this, completion = std::move(completion)](std::optional<HelperState>,
                                                           std::optional<ClosedLidFailure> failure) {
                    if (failure && !failure->cancelled())
                        fail(*failure);
                    completion(std::move(failure));
                });
}

// Example: an `enable` is superseded when a disconnect calls `fail`, which records "Closed-lid
// stopped…". Its reply then arrives as a cancellation, and that disconnect failure is returned. A
// real failure of its own is returned as it is. If the superseding operation recorded no failure,
// as with `end`, the result is a cancellation.
ClosedLidFailure ClosedLidController::settle(const UUID& token, const ClosedLidFailure& failure) {
    if (m_operation == token) {
        fail(failure);
        return failure;
    }
    // Superseded by a later operation: cancelled, unless the later one failed.
    if (!m_operationFailure)
        return ClosedLidFailure::cancellation();
    return failure.cancelled() ? *m_operationFailure : failure;
}

void ClosedLidController::enable(const ClosedLidPolicy& policy, Completion completion) {
    // Refused while another operation is busy or a lease is held.
    if (m_busy || m_leaseID) {
        completion(ClosedLidFailure::failed(alreadyChanging));
        return;
    }
    m_busy = true;
    m_pendingEnable = true;
    const UUID token = UUID::random();
    m_operation = token;
    m_operationFailure.reset();
    changed();

    // Every way out: the flags drop while this is still the current operation.
    auto finish = [this, token, completion](std::optional<ClosedLidFailure> failure) {
        if (failure)
            failure = settle(token, *failure);
        if (m_operation == token) {
            m_busy = false;
            m_pendingEnable = false;
            changed();
        }
        completion(std::move(failure));
    };

    sendRequest(request(HelperAction::status), true,
                [this, policy, finish](std::optional<HelperState> status,
                                       std::optional<ClosedLidFailure> failure) {
                    if (failure)
                        return finish(std::move(failure));
                    // The helper must report ready, in phase `off`, before the enable request is
                    // sent.
                    if (!status->ready || status->phase != HelperPhase::off)
                        return finish(ClosedLidFailure::failed(
                            status->message.value_or(std::string(helperMessages::notReady))));
                    sendRequest(request(HelperAction::enable, std::nullopt, policy), true,
                                [this, finish](std::optional<HelperState> state,
                                               std::optional<ClosedLidFailure> failed) {
                                    if (failed)
                                        return finish(std::move(failed));
                                    // A successful enable must report `enabled` and carry a lease
                                    // ID.
                                    if (!state->enabled || !state->leaseID)
                                        return finish(ClosedLidFailure::failed(std::string(helperMessages::invalidReply)));
                                    m_leaseID = state->leaseID;
                                    // The generation is kept with the lease, because `observe`
                                    // compares both.
                                    m_leaseGeneration = state->generation;
                                    m_lastError.reset();
                                    startMonitoring();
                                    finish(std::nullopt);
                                });
                });
}

void ClosedLidController::end(bool sleep, Completion completion) {
    // `end` does not check `m_busy`. It supersedes a running `enable`, whose later replies become
    // cancellations.
    const UUID token = UUID::random();
    m_operation = token;
    m_operationFailure.reset();
    // The lease is copied for the request, then cleared at once, so that `observe` on this reply
    // does not report the lease as ended through `onEnded`.
    const std::optional<UUID> lease = m_leaseID;
    m_leaseID.reset();
    m_leaseGeneration.reset();
    m_pendingEnable = false;
    stopMonitoring();
    m_busy = true;
    changed();

    // Turning closed lid off needs no build check: it must work across a mismatch.
    sendRequest(request(sleep ? HelperAction::sleep : HelperAction::disable, lease), false,
                [this, token, completion = std::move(completion)](std::optional<HelperState> state,
                                                                  std::optional<ClosedLidFailure> failure) {
                    if (!failure) {
                        // Off counts as confirmed only when both readbacks equal false, no lease
                        // remains and the phase is `off`. Otherwise the helper's message, or the
                        // fixed text, becomes the failure.
                        const bool confirmed = state->readback.effectiveDisabled == false &&
                                                state->readback.storedDisabled == false && !state->leaseID &&
                                                state->phase == HelperPhase::off;
                        if (confirmed)
                            m_lastError.reset();
                        else
                            failure = ClosedLidFailure::failed(state->message.value_or(notConfirmedOff));
                    }
                    if (failure)
                        failure = settle(token, *failure);
                    if (m_operation == token) {
                        m_busy = false;
                        changed();
                    }
                    completion(std::move(failure));
                });
}

void ClosedLidController::startMonitoring() {
    stopMonitoring();
    // Each start gets a fresh loop ID. `stopMonitoring` sets it to 0, and stale timers and answers
    // from an earlier loop see a different ID and stop.
    m_monitoring = m_nextMonitoring++;
    keepAliveCycle(m_monitoring, 0);
}

void ClosedLidController::stopMonitoring() {
    if (m_monitorTimer)
        m_executor.cancel(*m_monitorTimer);
    m_monitorTimer.reset();
    m_monitoring = 0;
}

// Waits one interval, then sends a status request, or a heartbeat on every fourth cycle; the
// next wait begins once the answer is in. Any failure ends the loop.
void ClosedLidController::keepAliveCycle(std::uint64_t loop, int cycle) {
    m_monitorTimer = m_executor.schedule(keepAliveInterval, [this, alive = std::weak_ptr<int>(m_alive), loop, cycle] {
        // A timer left from an earlier loop, or one firing after destruction, does nothing.
        if (alive.expired() || m_monitoring != loop)
            return;
        m_monitorTimer.reset();
        // The lease is gone, so the loop ends without sending anything.
        if (!m_leaseID) {
            m_monitoring = 0;
            return;
        }
        // With `heartbeatEvery` at 4 and the first cycle at 0, counts 1 to 3 send status and count
        // 4 sends a heartbeat.
        const int count = cycle + 1;
        // Continues only while this loop is still current. A failed answer ends the loop and sets
        // `m_monitoring` to 0.
        auto next = [this, alive, loop, count](bool carryOn) {
            if (alive.expired() || m_monitoring != loop)
                return;
            if (carryOn)
                keepAliveCycle(loop, count);
            else
                m_monitoring = 0;
        };
        if (count % heartbeatEvery == 0) {
            // `heartbeat` itself calls `fail` on a real failure, which clears the lease and stops
            // monitoring.
            heartbeat([next](std::optional<ClosedLidFailure> failed) { next(!failed); });
            return;
        }
        sendRequest(request(HelperAction::status), true,
                    [this, next](std::optional<HelperState> state, std::optional<ClosedLidFailure> failure) {
                        // Same handling as `refresh`: success clears the error, and a cancellation
                        // neither fails the controller nor continues the loop.
                        if (state)
                            setLastError(std::nullopt);
                        else if (!failure->cancelled())
                            fail(*failure);
                        next(state.has_value());
                    });
    });
}

} // namespace oculant

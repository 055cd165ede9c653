#include "OculantServices/ClosedLid/ClosedLidController.h"

#include "OculantCore/ClosedLid/CancellationError.h"
#include "OculantCore/ClosedLid/HelperIdentity.h"
#include "OculantServices/ClosedLid/HelperClientError.h"
#include "OculantServices/ClosedLid/LocalClosedLidTransport.h"
#include "OculantPlatform/Foundation/Executor.h"

namespace oculant {

namespace {

constexpr const char* alreadyChanging = "Closed-lid is already active or changing.";
constexpr const char* notReady = "The helper isn't ready to enable.";
constexpr const char* refused = "The helper refused the request.";
constexpr const char* enableAgain = "Enable closed-lid again to continue.";
constexpr const char* notConfirmedOff = "macOS hasn't confirmed closed-lid is off.";
constexpr const char* ended = "Closed-lid ended. Enable it again to continue.";

std::exception_ptr rejected(const std::string& text) {
    return std::make_exception_ptr(HelperClientError::rejected(text));
}

bool isCancellation(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const CancellationError&) {
        return true;
    } catch (...) {
        return false;
    }
}

std::string describeClosedLidFailure(const std::exception_ptr& error) { return ClosedLidFailure(error).text(); }

HelperRequest request(HelperAction action, std::optional<UUID> leaseID = std::nullopt,
                      std::optional<ClosedLidPolicy> policy = std::nullopt) {
    HelperRequest made;
    made.action = action;
    made.leaseID = leaseID;
    made.policy = policy;
    made.protocolVersion = HelperIdentity::protocolVersion;
    return made;
}

} // namespace

ClosedLidController::ClosedLidController(Executor& executor, std::unique_ptr<HelperTransporting> transport,
                                         ExpectedBuild expectedBuild)
    : m_executor(executor), m_transport(std::move(transport)), m_expectedBuild(std::move(expectedBuild)) {
    m_transport->onDisconnect = [this, alive = std::weak_ptr<int>(m_alive)] {
        if (!alive.expired())
            fail(std::make_exception_ptr(HelperClientError::disconnected()));
    };
    m_transport->onServiceChange = [this, alive = std::weak_ptr<int>(m_alive)] {
        if (!alive.expired())
            catchUp();
    };
}

ClosedLidController::~ClosedLidController() {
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
    sendRequest(request(HelperAction::status), false, [](std::optional<HelperState>, std::exception_ptr) {});
}

std::optional<ClosedLidFailure> ClosedLidController::failure(const std::exception_ptr& error) {
    if (!error)
        return std::nullopt;
    return ClosedLidFailure(error);
}

void ClosedLidController::changed() {
    if (onChange)
        onChange();
}

void ClosedLidController::setLastError(std::optional<std::string> text) {
    if (m_lastError == text)
        return;
    m_lastError = std::move(text);
    changed();
}

void ClosedLidController::startService() {
    if (auto* local = dynamic_cast<LocalClosedLidTransport*>(m_transport.get()))
        local->startTicking();
}

void ClosedLidController::sendRequest(const HelperRequest& request, bool checkBuild, Sent sent) {
    const UUID token = m_operation;
    m_transport->send(request, [this, alive = std::weak_ptr<int>(m_alive), token, checkBuild,
                                sent = std::move(sent)](HelperTransporting::Result result) {
        if (alive.expired())
            return;
        if (const auto* error = std::get_if<std::exception_ptr>(&result)) {
            sent(std::nullopt, *error);
            return;
        }
        const HelperReply& reply = std::get<HelperReply>(result);
        if (m_operation != token) {
            sent(std::nullopt, std::make_exception_ptr(CancellationError()));
            return;
        }
        if (!reply.state || reply.state->protocolVersion != HelperIdentity::protocolVersion) {
            sent(std::nullopt, std::make_exception_ptr(HelperClientError::invalidReply()));
            return;
        }
        const HelperState state = *reply.state;
        // A refusal's state is recorded too.
        observe(state);
        if (!reply.ok) {
            sent(std::nullopt, rejected(reply.message.value_or(state.message.value_or(refused))));
            return;
        }
        if (checkBuild) {
            try {
                if (state.buildIdentity != m_expectedBuild()) {
                    sent(std::nullopt, std::make_exception_ptr(HelperClientError::helperUpdate()));
                    return;
                }
            } catch (...) {
                sent(std::nullopt, std::current_exception());
                return;
            }
        }
        sent(state, nullptr);
    });
}

void ClosedLidController::observe(const HelperState& state) {
    m_state = state;
    if (m_leaseID &&
        (state.leaseID != m_leaseID || !m_leaseGeneration || state.generation != *m_leaseGeneration)) {
        // The lease ended on the service's side.
        m_leaseID.reset();
        m_leaseGeneration.reset();
        stopMonitoring();
        if (onEnded)
            onEnded(state.stopReason ? description(*state.stopReason) : ended);
    }
    // Caught in the middle of a power command, with neither a lease nor an operation of ours to
    // bring a later state: asked for again shortly, until it has settled.
    const bool unsettled = state.phase == HelperPhase::starting || state.phase == HelperPhase::enabling ||
                           state.phase == HelperPhase::disabling || state.phase == HelperPhase::sleeping;
    if (unsettled && !m_leaseID && !m_busy && !m_catchUpTimer)
        m_catchUpTimer = m_executor.schedule(catchUpDelay, [this, alive = std::weak_ptr<int>(m_alive)] {
            if (alive.expired())
                return;
            m_catchUpTimer.reset();
            catchUp();
        });
    changed();
}

void ClosedLidController::fail(const std::exception_ptr& error) {
    m_lastError = describeClosedLidFailure(error);
    const bool hadLease = hasLease();
    invalidate();
    m_operationFailure = error;
    if (hadLease && onEnded)
        onEnded(describeClosedLidFailure(error));
    changed();
}

void ClosedLidController::invalidate() {
    m_operation = UUID::random();
    m_operationFailure = nullptr;
    m_busy = false;
    m_pendingEnable = false;
    stopMonitoring();
    m_leaseID.reset();
    m_leaseGeneration.reset();
    m_transport->invalidate();
}

void ClosedLidController::refresh(Completion completion) {
    sendRequest(request(HelperAction::status), true,
                [this, completion = std::move(completion)](std::optional<HelperState> state, std::exception_ptr error) {
                    if (state) {
                        setLastError(std::nullopt);
                    } else if (!isCancellation(error)) {
                        fail(error);
                    }
                    completion(failure(error));
                });
}

void ClosedLidController::heartbeat(Completion completion) {
    if (!m_leaseID) {
        completion(ClosedLidFailure(rejected(enableAgain)));
        return;
    }
    sendRequest(request(HelperAction::heartbeat, m_leaseID), true,
                [this, completion = std::move(completion)](std::optional<HelperState>, std::exception_ptr error) {
                    if (error && !isCancellation(error))
                        fail(error);
                    completion(failure(error));
                });
}

std::exception_ptr ClosedLidController::settle(const UUID& token, std::exception_ptr error) {
    if (m_operation == token) {
        fail(error);
        return error;
    }
    // Superseded by a later operation.
    if (!m_operationFailure)
        return std::make_exception_ptr(CancellationError());
    return isCancellation(error) ? m_operationFailure : error;
}

void ClosedLidController::enable(const ClosedLidPolicy& policy, Completion completion) {
    if (m_busy || m_leaseID) {
        completion(ClosedLidFailure(rejected(alreadyChanging)));
        return;
    }
    m_busy = true;
    m_pendingEnable = true;
    const UUID token = UUID::random();
    m_operation = token;
    m_operationFailure = nullptr;
    changed();

    // Every way out: the flags drop while this is still the current operation.
    auto finish = [this, token, completion](std::exception_ptr error) {
        if (error)
            error = settle(token, error);
        if (m_operation == token) {
            m_busy = false;
            m_pendingEnable = false;
            changed();
        }
        completion(failure(error));
    };

    sendRequest(request(HelperAction::status), true,
                [this, policy, finish](std::optional<HelperState> status, std::exception_ptr error) {
                    if (error)
                        return finish(error);
                    if (!status->ready || status->phase != HelperPhase::off)
                        return finish(rejected(status->message.value_or(notReady)));
                    sendRequest(request(HelperAction::enable, std::nullopt, policy), true,
                                [this, finish](std::optional<HelperState> state, std::exception_ptr failed) {
                                    if (failed)
                                        return finish(failed);
                                    if (!state->enabled || !state->leaseID)
                                        return finish(std::make_exception_ptr(HelperClientError::invalidReply()));
                                    m_leaseID = state->leaseID;
                                    m_leaseGeneration = state->generation;
                                    m_lastError.reset();
                                    startMonitoring();
                                    finish(nullptr);
                                });
                });
}

void ClosedLidController::end(bool sleep, Completion completion) {
    const UUID token = UUID::random();
    m_operation = token;
    m_operationFailure = nullptr;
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
                                                                  std::exception_ptr error) {
                    if (!error) {
                        const bool confirmed = state->readback.effectiveDisabled == false &&
                                                state->readback.storedDisabled == false && !state->leaseID &&
                                                state->phase == HelperPhase::off;
                        if (confirmed)
                            m_lastError.reset();
                        else
                            error = rejected(state->message.value_or(notConfirmedOff));
                    }
                    if (error)
                        error = settle(token, error);
                    if (m_operation == token) {
                        m_busy = false;
                        changed();
                    }
                    completion(failure(error));
                });
}

void ClosedLidController::startMonitoring() {
    stopMonitoring();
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
        if (alive.expired() || m_monitoring != loop)
            return;
        m_monitorTimer.reset();
        if (!m_leaseID) {
            m_monitoring = 0;
            return;
        }
        const int count = cycle + 1;
        auto next = [this, alive, loop, count](bool carryOn) {
            if (alive.expired() || m_monitoring != loop)
                return;
            if (carryOn)
                keepAliveCycle(loop, count);
            else
                m_monitoring = 0;
        };
        if (count % heartbeatEvery == 0) {
            heartbeat([next](std::optional<ClosedLidFailure> failed) { next(!failed); });
            return;
        }
        sendRequest(request(HelperAction::status), true,
                    [this, next](std::optional<HelperState> state, std::exception_ptr error) {
                        if (state)
                            setLastError(std::nullopt);
                        else if (!isCancellation(error))
                            fail(error);
                        next(state.has_value());
                    });
    });
}

} // namespace oculant

// The closed-lid service: answers closed-lid requests and keeps sleep in line with the lease.
#include "OculantCore/ClosedLid/Service/ClosedLidService.h"

#include "OculantCore/ClosedLid/Power/ClosedLidPowerError.h"
#include "OculantCore/ClosedLid/Session/ClosedLidSessionError.h"
#include "OculantCore/Processes/ProcessError.h"

#include <algorithm>
#include <cerrno>
#include <string>

namespace oculant {

namespace {

// A power command that could not be started, said in the user's words: what happened to which
// program, and what to do.
std::string inWords(const ProcessError& error) {
    const std::string& program = error.program();
    if (program.empty())
        return error.what();
    switch (error.errorNumber()) {
    case ENOENT:
    case ENOTDIR:
        return "Closed-lid couldn't change the sleep setting because " + program +
               " isn't there. Check that it's installed, then try again.";
    case EACCES:
    case EPERM:
    case ENOEXEC:
        return "Closed-lid couldn't change the sleep setting because " + program +
               " can't be run. Check that file, then try again.";
    default:
        return "Closed-lid couldn't start " + program + " to change the sleep setting. Try again in a moment.";
    }
}

} // namespace

// A failed power operation, read once where it was caught: its text, the reason a lease ends
// with when it was turning sleep off, and what the tick loop needs to know of it.
struct ClosedLidService::PowerFailure {
    std::string text;
    // The session guard found that the watchdog had turned sleep back on meanwhile (the owner
    // seemed unresponsive, or its heartbeat could not be written for lack of space), or anything
    // else.
    ClosedLidStopReason reason = ClosedLidStopReason::disabled;
    // sudo refused: the tick loop retries more slowly.
    bool permissionUnavailable = false;
    // The power command could not be started.
    bool commandCannotStart = false;

    static PowerFailure of(const ClosedLidPowerError& error) {
        return {error.description(), ClosedLidStopReason::disabled,
                error.code() == ClosedLidPowerError::Code::permissionUnavailable, false};
    }

    // Called inside a catch block: the error being handled.
    static PowerFailure caught() {
        try {
            throw;
        } catch (const ClosedLidPowerError& power) {
            return of(power);
        } catch (const ClosedLidSessionError& session) {
            PowerFailure failure{session.description()};
            if (session.code() == ClosedLidSessionError::Code::revertedWhileUnresponsive)
                failure.reason = ClosedLidStopReason::leaseExpired;
            else if (session.code() == ClosedLidSessionError::Code::revertedWhileDiskFull)
                failure.reason = ClosedLidStopReason::diskFull;
            return failure;
        } catch (const ProcessError& process) {
            PowerFailure failure{inWords(process)};
            failure.commandCannotStart = true;
            return failure;
        } catch (const std::exception& other) {
            return {other.what()};
        } catch (...) {
            return {ClosedLidPowerError::commandFailed(-1).description()};
        }
    }
};

ClosedLidService::ClosedLidService(std::shared_ptr<ClosedLidPowerControlling> power, ReadEnvironment environment,
                                   ReadClock clock, std::string buildIdentity, Heartbeat heartbeat)
    : m_power(std::move(power)), m_environment(std::move(environment)), m_clock(std::move(clock)),
      m_buildIdentity(std::move(buildIdentity)), m_heartbeat(std::move(heartbeat)) {}

void ClosedLidService::start() {
    Lock lock(m_mutex);
    if (m_startup) {
        const std::shared_future<void> startup = *m_startup;
        lock.unlock();
        startup.wait();
        return;
    }
    // The first caller runs the start-up reset; every later one waits for that same reset.
    m_started = true;
    std::promise<void> done;
    m_startup = done.get_future().share();
    try {
        reset(lock);
    } catch (...) {
        done.set_value();
        throw;
    }
    done.set_value();
}

bool ClosedLidService::isRetryingForPermission() const {
    std::lock_guard lock(m_mutex);
    return m_phase == HelperPhase::failed && m_permissionFailure;
}

void ClosedLidService::retryForPermission() {
    Lock lock(m_mutex);
    // A reset under way may be the one the new permission lets through: its restore, the earlier
    // run's marker removed with it, has happened once it returns.
    m_resetEnded.wait(
        lock, [this] { return m_phase != HelperPhase::disabling && m_phase != HelperPhase::sleeping; });
    if (m_phase == HelperPhase::failed && m_permissionFailure)
        tickLocked(lock);
}

bool ClosedLidService::isResting() const {
    std::lock_guard lock(m_mutex);
    if (!m_started || m_governor.lease() || m_pendingSleep)
        return false;
    if (m_phase == HelperPhase::off)
        return m_resetConfirmed && m_readback.confirmedDisabled();
    if (m_phase == HelperPhase::failed)
        return m_readback.confirmedDisabled() ||
               (m_commandCannotStart && m_readback.effectiveDisabled != true && m_readback.storedDisabled != true);
    return false;
}

void ClosedLidService::catchUp() {
    Lock lock(m_mutex);
    if (!m_started || m_governor.lease())
        return;
    if (m_phase == HelperPhase::failed) {
        reset(lock);
        return;
    }
    if (m_phase != HelperPhase::off)
        return;
    // Resting in off, the loop did not look at the setting: a change made meanwhile (another
    // program turned sleep off) is found now, as a tick would have found it.
    const UUID token = m_operation;
    lock.unlock();
    const ClosedLidReadback reading = m_power->readback();
    lock.lock();
    if (m_operation != token || m_phase != HelperPhase::off)
        return;
    m_readback = reading;
    if (!reading.confirmedDisabled())
        reset(lock);
}

// Turns sleep back on, then puts the machine to sleep when that is pending.
void ClosedLidService::reset(Lock& lock) {
    // However it returns, a caller waiting for the reset under way looks at the phase again.
    struct Ended {
        std::condition_variable& resetEnded;
        ~Ended() { resetEnded.notify_all(); }
    } ended{m_resetEnded};
    const UUID token = UUID::random();
    m_operation = token;
    m_phase = HelperPhase::disabling;
    m_resetConfirmed = false;

    std::optional<PowerFailure> error;
    ClosedLidReadback reading;
    lock.unlock();
    try {
        reading = m_power->setSleepDisabled(false);
    } catch (...) {
        error = PowerFailure::caught();
    }
    lock.lock();
    if (!error) {
        if (m_operation != token)
            return;
        m_readback = reading;
        if (!reading.confirmedDisabled()) {
            error = PowerFailure::of(ClosedLidPowerError(ClosedLidPowerError::Code::readbackMismatch));
        } else {
            m_resetConfirmed = true;
            if (!m_pendingSleep) {
                m_phase = HelperPhase::off;
                m_message.reset();
                m_permissionFailure = false;
                return;
            }
            m_phase = HelperPhase::sleeping;
            lock.unlock();
            try {
                m_power->sleep();
            } catch (...) {
                error = PowerFailure::caught();
            }
            lock.lock();
            if (!error) {
                if (m_operation == token) {
                    m_pendingSleep = false;
                    m_phase = HelperPhase::off;
                    m_message.reset();
                    m_permissionFailure = false;
                }
                return;
            }
        }
    }

    // Failure. pendingSleep stays, so a later successful reset still puts the machine to sleep.
    if (m_operation != token)
        return;
    lock.unlock();
    ClosedLidReadback current;
    try {
        current = m_power->readback();
    } catch (...) {
        // The setting could not be read either: the reset has failed all the same, so that the
        // next tick retries it; the last reading kept stays the best one known.
        lock.lock();
        if (m_operation == token)
            fail(*error);
        throw;
    }
    lock.lock();
    m_readback = current;
    if (m_operation == token)
        fail(*error);
}

void ClosedLidService::fail(const PowerFailure& failure) {
    m_phase = HelperPhase::failed;
    m_message = failure.text;
    m_permissionFailure = failure.permissionUnavailable;
    m_commandCannotStart = failure.commandCannotStart;
}

void ClosedLidService::endLease(Lock& lock, const std::optional<ClosedLidStop>& stop) {
    if (stop)
        ++m_leaseEnds;
    if (stop && stop->requestSleep)
        m_pendingSleep = true; // never cleared here
    reset(lock);
}

// Turns sleep off for a lease just begun, or again when a tick finds it drifted.
HelperReply ClosedLidService::enable(Lock& lock) {
    const UUID token = UUID::random();
    m_operation = token;
    m_phase = HelperPhase::enabling;

    std::optional<PowerFailure> error;
    ClosedLidReadback reading;
    lock.unlock();
    try {
        reading = m_power->setSleepDisabled(true);
    } catch (...) {
        error = PowerFailure::caught();
    }
    lock.lock();
    if (!error) {
        if (m_operation != token)
            return reply(false, HelperReplyCode::superseded);
        m_readback = reading;
        if (!reading.confirmedEnabled()) {
            error = PowerFailure::of(ClosedLidPowerError(ClosedLidPowerError::Code::readbackMismatch));
        } else {
            // The rules are checked again: time passed while the command ran.
            if (const auto stop = m_governor.reconcile(m_environment(), m_clock())) {
                endLease(lock, stop);
                return reply(false, HelperReplyCode::leaseEnded, description(stop->reason));
            }
            m_phase = HelperPhase::on;
            m_message.reset();
            return reply(true);
        }
    }

    if (m_operation != token)
        return reply(false, HelperReplyCode::superseded);
    endLease(lock, m_governor.stop(error->reason, m_environment()));
    return reply(false, HelperReplyCode::powerFailure, error->text);
}

HelperReply ClosedLidService::handle(const HelperRequest& request, const UUID& owner) {
    Lock lock(m_mutex);
    if (request.protocolVersion != HelperIdentity::protocolVersion)
        return reply(false, HelperReplyCode::protocolMismatch, std::string(helperMessages::protocolMismatch));

    switch (request.action) {
    case HelperAction::status:
        return status(lock);
    case HelperAction::enable: {
        if (!(m_phase == HelperPhase::off && m_resetConfirmed && m_readback.confirmedDisabled()))
            return reply(false, HelperReplyCode::notReady, m_message.value_or(std::string(helperMessages::notReady)));
        if (!request.policy)
            return reply(false, HelperReplyCode::invalidRequest, std::string(helperMessages::invalidRequest));
        try {
            (void)m_governor.begin(owner, *request.policy, m_environment(), m_clock());
        } catch (const ClosedLidError& error) {
            return failure(error);
        }
        return enable(lock);
    }
    case HelperAction::heartbeat:
        return heartbeat(lock, request, owner);
    case HelperAction::disable:
    case HelperAction::sleep:
        return disable(lock, request, owner);
    }
    return reply(false, HelperReplyCode::invalidRequest, std::string(helperMessages::invalidRequest));
}

HelperReply ClosedLidService::status(Lock& lock) {
    const UUID token = m_operation;
    const HelperPhase phase = m_phase;
    lock.unlock();
    const ClosedLidReadback reading = m_power->readback();
    lock.lock();
    // A power operation that began meanwhile owns the readback now.
    if (m_operation == token && m_phase == phase)
        m_readback = reading;
    return reply(true);
}

HelperReply ClosedLidService::heartbeat(Lock& lock, const HelperRequest& request, const UUID& owner) {
    if (m_phase != HelperPhase::on || !request.leaseID)
        return failure(ClosedLidError::missingLease());
    std::optional<ClosedLidStop> stop;
    try {
        stop = m_governor.heartbeat(owner, *request.leaseID, m_environment(), m_clock());
    } catch (const ClosedLidError& error) {
        return failure(error);
    }
    if (stop) {
        endLease(lock, stop);
        return reply(false, HelperReplyCode::leaseEnded, description(stop->reason));
    }
    tickLocked(lock);
    const auto& lease = m_governor.lease();
    if (lease && lease->id == *request.leaseID && m_phase == HelperPhase::on && m_readback.confirmedEnabled())
        return reply(true);
    return reply(false, HelperReplyCode::leaseEnded, std::string(helperMessages::leaseEnded));
}

HelperReply ClosedLidService::disable(Lock& lock, const HelperRequest& request, const UUID& owner) {
    if (const auto& lease = m_governor.lease()) {
        if (lease->owner != owner)
            return failure(ClosedLidError::notLeaseOwner());
        if (request.leaseID && *request.leaseID != lease->id)
            return failure(ClosedLidError::missingLease());
    }
    if (m_phase == HelperPhase::starting || m_phase == HelperPhase::disabling || m_phase == HelperPhase::sleeping)
        return reply(false, HelperReplyCode::busy, std::string(helperMessages::busy));
    const auto stop = m_governor.stop(ClosedLidStopReason::disabled, m_environment());
    if (request.action == HelperAction::sleep)
        m_pendingSleep = true;
    // In phase enabling this supersedes the running enable.
    endLease(lock, stop);
    if (m_phase == HelperPhase::off)
        return reply(true);
    return reply(false, HelperReplyCode::powerFailure);
}

void ClosedLidService::tick() {
    Lock lock(m_mutex);
    tickLocked(lock);
}

void ClosedLidService::tickLocked(Lock& lock) {
    if (!m_started)
        return;
    if (const auto stop = m_governor.reconcile(m_environment(), m_clock())) {
        endLease(lock, stop);
        return;
    }
    if (m_phase == HelperPhase::on && m_governor.lease() && m_heartbeat) {
        lock.unlock();
        const auto unguarded = m_heartbeat();
        lock.lock();
        if (unguarded && m_phase == HelperPhase::on) {
            if (const auto stop = m_governor.stop(*unguarded, m_environment())) {
                endLease(lock, stop);
                return;
            }
        }
    }
    switch (m_phase) {
    case HelperPhase::enabling:
    case HelperPhase::disabling:
    case HelperPhase::sleeping:
        return;
    case HelperPhase::failed:
        reset(lock); // the retry
        return;
    case HelperPhase::starting:
    case HelperPhase::off:
    case HelperPhase::on:
        break;
    }
    const UUID token = m_operation;
    lock.unlock();
    const ClosedLidReadback reading = m_power->readback();
    lock.lock();
    if (m_operation != token)
        return;
    m_readback = reading;
    if (m_phase == HelperPhase::on && m_governor.lease() && !reading.confirmedEnabled()) {
        // The setting drifted: assert it again unless the rules end the lease now.
        if (const auto stop = m_governor.reconcile(m_environment(), m_clock()))
            endLease(lock, stop);
        else
            (void)enable(lock);
        return;
    }
    if (m_phase == HelperPhase::off && !reading.confirmedDisabled())
        reset(lock);
}

ClosedLidService::Outline ClosedLidService::outline() const {
    std::lock_guard lock(m_mutex);
    return Outline{m_phase, m_leaseEnds};
}

void ClosedLidService::disconnected(const UUID& owner) {
    Lock lock(m_mutex);
    if (const auto stop = m_governor.disconnected(owner, m_environment()))
        endLease(lock, stop);
}

void ClosedLidService::stop(ClosedLidStopReason reason) {
    Lock lock(m_mutex);
    if (const auto stop = m_governor.stop(reason, m_environment()))
        endLease(lock, stop);
}

HelperReply ClosedLidService::failure(const ClosedLidError& error) const {
    return reply(false, error.replyCode(), std::string(error.description()));
}

HelperReply ClosedLidService::reply(bool ok, std::optional<HelperReplyCode> code,
                                    std::optional<std::string> text) const {
    HelperState state;
    state.buildIdentity = m_buildIdentity;
    state.generation = m_governor.generation();
    state.ready = m_resetConfirmed && ((m_phase == HelperPhase::off && m_readback.confirmedDisabled()) ||
                                       (m_phase == HelperPhase::on && m_readback.confirmedEnabled()));
    state.phase = m_phase;
    const auto& lease = m_governor.lease();
    state.enabled = m_phase == HelperPhase::on && lease && m_readback.confirmedEnabled();
    if (lease) {
        state.leaseID = lease->id;
        state.leaseRemainingSeconds = std::max(0.0, lease->expiry - m_clock());
    }
    state.readback = m_readback;
    state.environment = m_environment();
    state.stopReason = m_governor.lastStop();
    state.message = m_message;

    HelperReply answer;
    answer.ok = ok;
    if (code)
        answer.code = std::string(rawValue(*code));
    answer.message = text ? text : m_message;
    answer.state = std::move(state);
    return answer;
}

} // namespace oculant

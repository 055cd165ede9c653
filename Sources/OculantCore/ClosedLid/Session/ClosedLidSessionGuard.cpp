// The closed-lid session guard: makes turning sleep off survive a crash of its owner.
#include "OculantCore/ClosedLid/Session/ClosedLidSessionGuard.h"

#include "OculantCore/ClosedLid/Power/CancellationError.h"
#include "OculantCore/ClosedLid/Power/ClosedLidPowerError.h"
#include "OculantCore/ClosedLid/Session/ClosedLidSessionError.h"
#include "OculantPlatform/Foundation/Files.h"

#include <cerrno>
#include <unistd.h>

namespace oculant {

namespace {

// A session file that could not be written, said in the user's words rather than the system's:
// the disk is full, or the state folder cannot be written.
ClosedLidSessionError inWords(const FileError& error) {
    return ClosedLidSessionError(error.errorNumber() == ENOSPC || error.errorNumber() == EDQUOT
                                     ? ClosedLidSessionError::Code::diskFull
                                     : ClosedLidSessionError::Code::stateFolderUnusable);
}

} // namespace

ClosedLidSessionGuard::ClosedLidSessionGuard(std::shared_ptr<ClosedLidPowerControlling> power,
                                             ClosedLidMarkerStore store, std::int32_t pid,
                                             StartMicros startMicros, Now now, LaunchWatchdog launchWatchdog,
                                             double heartbeatInterval, std::function<void()> scriptBeat,
                                             WatchdogRunning watchdogRunning, double lockTimeout)
    : m_power(std::move(power)), m_store(std::move(store)), m_startMicros(std::move(startMicros)), m_pid(pid),
      m_now(std::move(now)), m_launchWatchdog(std::move(launchWatchdog)), m_heartbeatInterval(heartbeatInterval),
      m_scriptBeat(std::move(scriptBeat)), m_watchdogRunning(std::move(watchdogRunning)),
      m_lockTimeout(lockTimeout) {}

ClosedLidSessionGuard::Recovery ClosedLidSessionGuard::recovery() const {
    std::lock_guard lock(m_mutex);
    return m_recovery;
}

std::optional<ClosedLidStopReason> ClosedLidSessionGuard::beat() {
    UUID generation;
    {
        std::lock_guard lock(m_mutex);
        if (!m_session)
            return std::nullopt;
        if (guarded(*m_session)) {
            const Date at = m_now();
            // A clock that moved backwards gets a beat at once; so does a heartbeat that no longer
            // reads as written (removed, or something else in its place) or a folder that can no
            // longer be written, so that a beat that cannot be written is known at once.
            const bool due = !m_lastBeat || at < *m_lastBeat || at.since(*m_lastBeat) >= m_heartbeatInterval ||
                             m_store.readHeartbeat() != m_lastLine ||
                             ::access(m_store.file.parent_path().c_str(), W_OK) != 0;
            if (!due)
                return std::nullopt;
            // A beat that cannot be written leaves the watchdog taking this process for
            // unresponsive: closed lid ends now, for what it is, rather than by a stall later.
            if (const int error = writeBeat(*m_session, at); error != 0)
                return unwritable(error);
            return std::nullopt;
        }
        // A beat is written only while the marker is the session's: once the watchdog has turned
        // sleep back on and removed it, a beat that lands (in the space its removal freed) must
        // not hide why the beats stopped.
        if (m_enablesUnderWay > 0)
            return std::nullopt; // the enable holds the lock and writes the marker itself
        generation = m_session->generation;
    }
    return guardAgain(generation);
}

bool ClosedLidSessionGuard::guarded(const ClosedLidSessionMarker& session) const {
    const auto marker = m_store.read();
    const bool own = marker && marker->generation == session.generation && marker->pid == session.pid &&
                     marker->processStartMicros == session.processStartMicros;
    return own && (!m_watchdogRunning || m_watchdogRunning());
}

ClosedLidStopReason ClosedLidSessionGuard::unwritable(int error) {
    return error == ENOSPC || error == EDQUOT ? ClosedLidStopReason::diskFull
                                              : ClosedLidStopReason::stateFolderUnusable;
}

std::optional<ClosedLidStopReason> ClosedLidSessionGuard::guardAgain(const UUID& generation) {
    // 1. Takes the file lock, making the state directory again when it was removed (or a file
    // stands in its place) and a lock file where something else stands: the watchdog's revert
    // and this guard's own changes hold it while they change the files.
    Lock held;
    try {
        held = takeLock({});
    } catch (const FileError& error) {
        return unwritable(error.errorNumber());
    } catch (const ClosedLidSessionError& error) {
        if (error.code() == ClosedLidSessionError::Code::diskFull)
            return ClosedLidStopReason::diskFull;
        if (error.code() == ClosedLidSessionError::Code::stateFolderUnusable)
            return ClosedLidStopReason::stateFolderUnusable;
        return std::nullopt; // held elsewhere: the next beat looks again
    } catch (const std::exception&) {
        return std::nullopt;
    }
    // 2. Looks again under the lock: the session may have ended or been mended meanwhile.
    {
        std::lock_guard lock(m_mutex);
        if (!m_session || m_session->generation != generation || guarded(*m_session))
            return std::nullopt;
    }
    // 3. Sleep that reads on needs no guard.
    const ClosedLidReadback reading = m_power->readback();
    if (reading.effectiveDisabled != true && reading.storedDisabled != true)
        return std::nullopt;
    // 4. Writes the marker under a new generation, so that neither an old watchdog nor its
    // successor takes it for theirs, then its first heartbeat, then starts its watchdog (which
    // ends the previous one).
    std::lock_guard lock(m_mutex);
    if (!m_session || m_session->generation != generation)
        return std::nullopt;
    ClosedLidSessionMarker marker = *m_session;
    marker.generation = UUID::random();
    try {
        m_store.write(marker);
    } catch (const FileError& error) {
        return unwritable(error.errorNumber());
    } catch (const std::exception&) {
        return ClosedLidStopReason::stateFolderUnusable;
    }
    m_session = marker;
    const int beatError = writeBeat(marker, m_now());
    try {
        ClosedLidWatchdogLaunch launch{m_pid, m_store.file, marker.generation};
        launch.session = m_sessionID; // the same session, guarded again
        m_launchWatchdog(launch);
    } catch (...) {
        return ClosedLidStopReason::watchdogUnavailable;
    }
    if (beatError != 0)
        return unwritable(beatError); // guarded while closed lid ends
    return std::nullopt;
}

int ClosedLidSessionGuard::writeBeat(const ClosedLidSessionMarker& marker, Date at) {
    ++m_beatCount;
    m_lastBeat = at;
    m_lastLine = ClosedLidMarkerStore::heartbeatLine(marker.generation, m_beatCount, at);
    const int error = m_store.writeHeartbeat(marker.generation, m_beatCount, at);
    // A full disk makes the beats look like an unresponsive owner to the watchdog; remembered
    // until a beat is written again, so that a revert it causes is told for what it is.
    if (error == 0)
        m_beatsFailForSpace = false;
    else if (error == ENOSPC || error == EDQUOT)
        m_beatsFailForSpace = true;
    if (m_scriptBeat)
        m_scriptBeat();
    return error;
}

ClosedLidReadback ClosedLidSessionGuard::setSleepDisabled(bool disabled, std::stop_token stop) {
    recoverIfNeeded(stop);
    {
        std::lock_guard lock(m_mutex);
        if (m_recoveryError)
            std::rethrow_exception(m_recoveryError);
    }
    return disabled ? enable(stop) : disable(stop);
}

ClosedLidReadback ClosedLidSessionGuard::readback() {
    return m_power->readback();
}

void ClosedLidSessionGuard::sleep(std::stop_token stop) {
    m_power->sleep(std::move(stop));
}

ClosedLidSessionGuard::Lock ClosedLidSessionGuard::takeLock(const std::stop_token& stop) const {
    try {
        return m_store.acquireLock(m_lockTimeout, ClosedLidFileLock::defaultRetry, stop);
    } catch (const FileError& error) {
        throw inWords(error); // the state folder could neither be found nor made
    }
}

ClosedLidSessionGuard::Lock ClosedLidSessionGuard::takeLockToTurnSleepOn(const std::stop_token& stop) const {
    try {
        return takeLock(stop);
    } catch (const ClosedLidSessionError& error) {
        if (error.code() == ClosedLidSessionError::Code::lockTimeout)
            throw; // held elsewhere: someone changes the setting or the marker now
        // No lock file can be had: turning sleep back on, the safe direction, goes ahead.
        return nullptr;
    }
}

void ClosedLidSessionGuard::endSession() {
    if (m_session)
        m_store.clear(m_session->generation);
    m_store.clearHeartbeat();
    m_session.reset();
}

void ClosedLidSessionGuard::rewrite(const ClosedLidSessionMarker& marker) {
    m_store.write(marker);
    m_session = marker;
}

ClosedLidReadback ClosedLidSessionGuard::command(bool disabled, const std::stop_token& stop) {
    const ClosedLidReadback reading = m_power->setSleepDisabled(disabled, stop);
    std::lock_guard lock(m_mutex);
    m_commandWorked = true;
    return reading;
}

ClosedLidReadback ClosedLidSessionGuard::enable(const std::stop_token& stop) {
    // Counted from before the lock is waited for: a request to turn sleep back on meanwhile waits
    // for the lock, and so for this enable, instead of finding no session yet.
    {
        std::lock_guard lock(m_mutex);
        ++m_enablesUnderWay;
    }
    struct Leaving {
        ClosedLidSessionGuard& guard;
        ~Leaving() {
            std::lock_guard lock(guard.m_mutex);
            --guard.m_enablesUnderWay;
        }
    } leaving{*this};
    const Lock held = takeLock(stop);
    std::optional<UUID> newSession;
    {
        std::lock_guard lock(m_mutex);
        if (m_session) {
            const auto marker = m_store.read();
            if (!marker || marker->generation != m_session->generation) {
                // The watchdog reverted and removed it while this process did not respond, or
                // while its heartbeat could not be written.
                const bool diskFull = m_beatsFailForSpace;
                m_session.reset();
                m_lastBeat.reset();
                m_beatsFailForSpace = false;
                m_store.clearHeartbeat();
                throw ClosedLidSessionError(diskFull ? ClosedLidSessionError::Code::revertedWhileDiskFull
                                                     : ClosedLidSessionError::Code::revertedWhileUnresponsive);
            }
            // Before the command starts, the marker says it may run; without that record no
            // command is sent.
            ClosedLidSessionMarker enabling = *m_session;
            enabling.enabling = ClosedLidSessionMarker::Enabling{};
            try {
                rewrite(enabling);
            } catch (const FileError& error) {
                throw inWords(error);
            }
        } else {
            const auto start = m_startMicros(m_pid);
            if (!start || *start < 1)
                throw ClosedLidSessionError(ClosedLidSessionError::Code::startTimeUnreadable);
            const ClosedLidSessionMarker marker{m_pid, *start, UUID::random(), m_now(),
                                                ClosedLidSessionMarker::Enabling{}};
            try {
                m_store.write(marker);
            } catch (const FileError& error) {
                throw inWords(error);
            }
            m_session = marker;
            m_sessionID = marker.generation;
            m_beatCount = 0;
            // A session whose heartbeat cannot be written could not be guarded: the enable fails
            // now, rather than succeeding and ending at the next beat.
            if (const int error = writeBeat(marker, m_now()); error != 0) {
                endSession();
                throw ClosedLidSessionError(unwritable(error) == ClosedLidStopReason::diskFull
                                                ? ClosedLidSessionError::Code::diskFull
                                                : ClosedLidSessionError::Code::stateFolderUnusable);
            }
            try {
                ClosedLidWatchdogLaunch launch{m_pid, m_store.file, marker.generation};
                launch.session = m_sessionID; // a new session: none of its watchdogs lost yet
                m_launchWatchdog(launch);
            } catch (...) {
                endSession();
                throw;
            }
            newSession = marker.generation;
        }
        m_awaitingEnable = true;
    }
    try {
        const ClosedLidReadback reading = command(true, stop);
        commandEnded();
        return reading;
    } catch (const CancellationError&) {
        // The command runs on and may still turn sleep off: the session, its marker (which says
        // so) and its watchdog stay, and the next request to turn sleep back on ends them.
        std::lock_guard lock(m_mutex);
        m_awaitingEnable = false;
        m_enableMayLand = true;
        throw;
    } catch (...) {
        commandEnded();
        if (newSession)
            rollBack(*newSession, stop); // an older session stays
        throw;
    }
}

void ClosedLidSessionGuard::commandStarted(std::int32_t pid) {
    std::lock_guard lock(m_mutex);
    if (!m_awaitingEnable || !m_session || !m_session->enabling)
        return;
    const auto start = m_startMicros(pid);
    if (!start)
        return; // it has ended already
    ClosedLidSessionMarker marker = *m_session;
    marker.enabling->process = ClosedLidSessionMarker::CommandProcess{pid, *start};
    try {
        rewrite(marker);
    } catch (const std::exception&) {
        // The marker still says a command may run, without naming it: a watchdog then waits the
        // longest such a command can take.
    }
}

void ClosedLidSessionGuard::commandEnded() {
    std::lock_guard lock(m_mutex);
    m_awaitingEnable = false;
    if (!m_session || !m_session->enabling)
        return;
    ClosedLidSessionMarker marker = *m_session;
    marker.enabling.reset();
    try {
        rewrite(marker);
    } catch (const std::exception&) {
        // The marker goes on saying the command may run: a watchdog would only wait for it.
    }
}

void ClosedLidSessionGuard::rollBack(const UUID& generation, const std::stop_token& stop) {
    // The failed command may have changed the setting, or part of it (the live value without the
    // stored one): sleep is turned back on and confirmed before the session's files go.
    bool restored = m_power->readback().confirmedDisabled();
    if (!restored) {
        try {
            restored = command(false, stop).confirmedDisabled();
        } catch (const std::exception&) {
            // Sleep may still be off because of this session: it stays, and the next request to
            // turn sleep back on (the closed-lid service's reset, retried after a failure) ends it.
        }
    }
    if (!restored)
        return;
    std::lock_guard lock(m_mutex);
    m_store.clear(generation);
    m_store.clearHeartbeat();
    if (m_session && m_session->generation == generation)
        m_session.reset();
}

ClosedLidReadback ClosedLidSessionGuard::disable(const std::stop_token& stop) {
    // Without a session of this guard's, sleep that reads on needs nothing: no command, and no
    // wait for a lock that someone else may hold.
    if (const auto reading = readbackWithoutSession(); reading && reading->confirmedDisabled())
        return *reading;
    const Lock held = takeLockToTurnSleepOn(stop);
    bool markerMissing = false;
    {
        std::lock_guard lock(m_mutex);
        if (!m_session) {
            if (m_recovery.kind == Recovery::Kind::activeElsewhere)
                return m_power->readback(); // another live process's session: not ours to end
            markerMissing = !m_store.read();
        }
    }
    if (hasSettledSession()) {
        // The session's own command ended, and sleep reads on already (turned back on by someone
        // else, or never turned off): the session ends without a command that could fail.
        const ClosedLidReadback reading = m_power->readback();
        if (reading.confirmedDisabled()) {
            std::lock_guard lock(m_mutex);
            endSession();
            return reading;
        }
    }
    if (markerMissing) {
        const ClosedLidReadback reading = m_power->readback();
        std::lock_guard lock(m_mutex);
        if (reading.effectiveDisabled == true || reading.storedDisabled == true) {
            // Sleep is off and no session of anyone explains it: another program's setting,
            // which the caller hears of as such rather than as an unconfirmed change.
            m_recovery = Recovery{Recovery::Kind::foreignSleepDisabled, {}};
            throw ClosedLidSessionError(ClosedLidSessionError::Code::foreignSleepDisabled);
        }
        if (m_recovery.kind == Recovery::Kind::foreignSleepDisabled)
            m_recovery = Recovery{Recovery::Kind::clean, {}};
    }
    const ClosedLidReadback reading = command(false, stop);
    std::lock_guard lock(m_mutex);
    // An unconfirmed readback keeps the session, its marker and its heartbeat.
    if (reading.confirmedDisabled() && m_session)
        endSession();
    if (reading.confirmedDisabled())
        m_enableMayLand = false; // queued behind it, that command has ended too
    return reading;
}

std::optional<ClosedLidReadback> ClosedLidSessionGuard::readbackWithoutSession() {
    {
        std::lock_guard lock(m_mutex);
        // Until a command has worked, the first turning on (the closed-lid service's reset at
        // start) is sent even when sleep reads on: it shows whether the permission works. Once
        // an earlier run's session has been dealt with, sleep that reads on is enough.
        const bool probing = !m_commandWorked && m_recovery.kind != Recovery::Kind::reverted;
        if (m_session || m_enableMayLand || m_enablesUnderWay > 0 || probing ||
            m_recovery.kind == Recovery::Kind::activeElsewhere)
            return std::nullopt;
    }
    const ClosedLidReadback reading = m_power->readback();
    std::lock_guard lock(m_mutex);
    if (m_session)
        return std::nullopt; // an enable began meanwhile
    if (reading.confirmedDisabled() && m_recovery.kind == Recovery::Kind::foreignSleepDisabled)
        m_recovery = Recovery{Recovery::Kind::clean, {}};
    return reading;
}

bool ClosedLidSessionGuard::hasSettledSession() const {
    std::lock_guard lock(m_mutex);
    return m_session && !m_enableMayLand;
}

void ClosedLidSessionGuard::recoverIfNeeded(const std::stop_token& stop) {
    ClosedLidSessionMarker marker;
    // The marker no longer reads, or is gone, beside a heartbeat of this program's: an earlier
    // run's session all the same, whose owner is gone (one application runs on a state directory
    // at a time).
    bool unreadable = false;
    bool beatOnly = false;
    {
        std::lock_guard lock(m_mutex);
        if (m_settled || m_session)
            return;
        m_recoveryError = nullptr;
        const auto found = m_store.read();
        if (!found) {
            unreadable = m_store.hasUnreadableMarker() && m_store.hasBeat();
            std::error_code absent;
            beatOnly = !unreadable && !std::filesystem::exists(std::filesystem::symlink_status(m_store.file, absent)) &&
                       m_store.hasBeat();
            if (!unreadable && !beatOnly) {
                m_recovery = Recovery{Recovery::Kind::clean, {}};
                m_settled = true;
                return;
            }
        } else if (m_startMicros(found->pid) == found->processStartMicros) {
            // Its owner still runs: leave sleep alone and look again at the next request.
            m_recovery = Recovery{Recovery::Kind::activeElsewhere, {}};
            return;
        } else {
            marker = *found;
        }
    }

    // The owner is gone (no such process, a zombie, or its id now names another program).
    const auto fail = [this](std::exception_ptr error, std::string text) {
        std::lock_guard lock(m_mutex);
        m_recovery = Recovery::failed(std::move(text));
        m_recoveryError = std::move(error);
    };
    Lock held;
    try {
        // Without a lock file that can be had, turning sleep back on goes ahead all the same.
        held = takeLockToTurnSleepOn(stop);
    } catch (const CancellationError&) {
        throw;
    } catch (const std::exception& error) {
        fail(std::current_exception(), error.what());
        return;
    }
    const auto current = m_store.read();
    const bool replaced = unreadable ? current || !m_store.hasUnreadableMarker()
                          : beatOnly ? current || !m_store.hasBeat()
                                     : !current || current->generation != marker.generation;
    if (replaced)
        return; // someone else ended or replaced it meanwhile
    // Sleep that reads on already (turned back on by hand, or never turned off) needs no command,
    // which could fail where reading does not.
    ClosedLidReadback reading = m_power->readback();
    const bool wasOn = reading.confirmedDisabled();
    if (!reading.confirmedDisabled()) {
        try {
            reading = command(false, stop);
        } catch (const CancellationError&) {
            throw;
        } catch (const std::exception& error) {
            fail(std::current_exception(), error.what());
            return;
        }
    }
    if (!reading.confirmedDisabled()) {
        const ClosedLidPowerError mismatch(ClosedLidPowerError::Code::readbackMismatch);
        fail(std::make_exception_ptr(mismatch), mismatch.description());
        return;
    }
    const auto enabling = current ? current->enabling : std::optional<ClosedLidSessionMarker::Enabling>();
    if (enabling && enabling->process &&
        m_startMicros(enabling->process->pid) == enabling->process->processStartMicros) {
        // That run's command that turns sleep off still runs and may land yet: its marker stays
        // as the record that sleep off is this program's doing, and each later request turns
        // sleep on again until the command has ended.
        std::lock_guard lock(m_mutex);
        m_recovery = Recovery{Recovery::Kind::reverted, {}};
        return;
    }
    if (unreadable)
        m_store.clearUnreadableMarker();
    else if (!beatOnly)
        m_store.clear(marker.generation);
    m_store.clearHeartbeat();
    std::lock_guard lock(m_mutex);
    // A heartbeat alone beside sleep that reads on left nothing to restore.
    m_recovery = Recovery{beatOnly && wasOn ? Recovery::Kind::clean : Recovery::Kind::reverted, {}};
    m_settled = true;
}

bool ClosedLidSessionGuard::acknowledgeManualRestore() {
    if (!m_power->readback().confirmedDisabled())
        return false;
    try {
        const Lock held = takeLock({});
        if (const auto marker = m_store.read())
            m_store.clear(marker->generation); // whichever session it belongs to
    } catch (const std::exception&) {
        // Without the lock the marker stays; the session state still follows the user's restore.
    }
    std::lock_guard lock(m_mutex);
    m_session.reset();
    m_store.clearHeartbeat();
    m_recoveryError = nullptr;
    m_recovery = Recovery{Recovery::Kind::reverted, {}};
    m_settled = true;
    return true;
}

} // namespace oculant

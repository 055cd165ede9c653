#include "OculantControl/Agents/AgentLifecycle.h"

#include "OculantControl/Protocol/AppConnectionUnavailable.h"
#include "OculantControl/Protocol/InputError.h"
#include "OculantControl/Protocol/ControlReplyCode.h"
#include "OculantControl/Protocol/WireJSON.h"
#include "OculantControl/Socket/AppNotAnswering.h"
#include "OculantControl/Socket/SocketText.h"
#include "OculantCore/Holds/WakeError.h"
#include "OculantPlatform/Foundation/FileDescriptor.h"
#include "OculantPlatform/Foundation/Files.h"

#include <cerrno>
#include <chrono>
#include <thread>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>

namespace oculant {

namespace {

constexpr const char* lockNotOpened = "Couldn't open the agent run lock.";
constexpr const char* lockNotTaken = "Couldn't lock the agent run state.";
constexpr const char* runBusy = "Another command of this agent run is still under way.";
// How often a lock held by another command is looked at again.
constexpr auto lockLookInterval = std::chrono::milliseconds(20);
constexpr const char* folderIsLink =
    "The agents folder in the state directory is a symbolic link; agent runs need a real folder there.";
constexpr const char* nothingToEnd = "No active hold for this run.";
constexpr const char* released = "Released.";
constexpr const char* hookSuffix = " \u00B7 decided by: hook";

bool holdNotFound(const ControlResponse& response) {
    return !response.ok && response.code == WakeError::rawValue(WakeError::Code::holdNotFound);
}

ControlResponse accepted(std::optional<UUID> id, std::optional<std::string> message) {
    ControlResponse response;
    response.ok = true;
    response.id = id;
    response.message = std::move(message);
    return response;
}

// The exclusive advisory lock on one run's lock file, held while it lives.
class RunLock {
  public:
    RunLock(const std::filesystem::path& file, std::optional<std::chrono::steady_clock::time_point> givenUpAt) {
        // 0600 whatever the umask; one left unopenable by an earlier run gets its mode back.
        m_fd = openPrivateFile(file, O_RDWR);
        if (!m_fd.valid())
            throw InputError(lockNotOpened);
        // Without a time to give up at, the lock is waited for as long as it is held.
        const int mode = givenUpAt ? LOCK_EX | LOCK_NB : LOCK_EX;
        while (::flock(m_fd.get(), mode) != 0) {
            const int failure = errno;
            if (failure == EINTR)
                continue;
            if (failure == EWOULDBLOCK && std::chrono::steady_clock::now() < *givenUpAt) {
                std::this_thread::sleep_for(lockLookInterval);
                continue;
            }
            throw InputError(failure == EWOULDBLOCK ? runBusy : lockNotTaken); // m_fd closes the file
        }
    }
    ~RunLock() { ::flock(m_fd.get(), LOCK_UN); }
    RunLock(const RunLock&) = delete;
    RunLock& operator=(const RunLock&) = delete;

  private:
    FileDescriptor m_fd;
};

} // namespace

AgentLifecycle::AgentLifecycle(const std::filesystem::path& stateDirectory, AgentPIDs pids,
                               SpawnRenewer spawnRenewer, Transport transport,
                               std::optional<std::chrono::steady_clock::time_point> lockGivenUpAt)
    : m_directory(stateDirectory / "agents"), m_pids(std::move(pids)), m_spawnRenewer(std::move(spawnRenewer)),
      m_transport(std::move(transport)), m_lockGivenUpAt(lockGivenUpAt) {}

bool AgentLifecycle::turnedAway(const ControlResponse& reply) {
    return !reply.ok && reply.code == ControlReplyCode::unavailable && reply.message == SocketText::busy;
}

const ControlResponse& AgentLifecycle::ended() {
    static const ControlResponse reply =
        ControlResponse::failure(std::string(WakeError::description(WakeError::Code::holdNotFound)),
                                 std::string(WakeError::rawValue(WakeError::Code::holdNotFound)));
    return reply;
}

ControlResponse AgentLifecycle::run(const AgentCommand& command, Date now) const {
    return locked(command, [&] {
        switch (command.verb) {
        case AgentCommand::Verb::begin: return begin(command, now);
        case AgentCommand::Verb::renew: return renew(command, now);
        case AgentCommand::Verb::end: return end(command);
        }
        return ended();
    });
}

ControlResponse AgentLifecycle::begin(const AgentCommand& command, Date now) const {
    // 1. A run that has a hold renews it; a hold the application no longer knows starts over; a
    // lease asked for and not yet answered is asked for again.
    if (auto record = currentRecord(command)) {
        const auto reply = record->leasePending ? settle(command, *record, now, false) : renewal(record->holdID);
        if (holdNotFound(reply))
            clear(command);
        else if (record->leasePending)
            return reply;
        else if (reply.ok)
            return renewed(command, *record, now);
        else
            return reply;
    }
    // 2. A new lease under an id chosen here, kept before it is asked for: whatever becomes of
    // the answer, asking again under it never makes a second hold. The renewer is started
    // first, so that it asks again even when this command is ended while it waits.
    AgentRunRecord record{UUID::random(), now};
    record.leasePending = true;
    if (command.decidedByHook)
        record.hookRenewUntil = now.adding(hookQuietSeconds);
    save(record, command);
    ensureRenewer(command);
    return settle(command, currentRecord(command).value_or(record), now, true);
}

ControlResponse AgentLifecycle::renew(const AgentCommand& command, Date now) const {
    // A renew never creates a hold; it may finish asking for the one its run's begin asked for.
    const auto record = currentRecord(command);
    if (!record)
        return ended();
    // Past the hook deadline only hooks may renew: an idle agent session lets its hold run out.
    if (!command.decidedByHook && record->hookRenewUntil && now >= *record->hookRenewUntil)
        return ended();
    if (record->leasePending) {
        const auto reply = settle(command, *record, now, false);
        if (holdNotFound(reply))
            clear(command);
        return reply;
    }
    const auto reply = renewal(record->holdID);
    if (reply.ok)
        return renewed(command, *record, now);
    if (holdNotFound(reply))
        clear(command);
    return reply;
}

ControlResponse AgentLifecycle::end(const AgentCommand& command) const {
    const auto record = currentRecord(command);
    if (!record)
        return accepted(std::nullopt, nothingToEnd);
    ControlRequest request;
    request.action = ControlAction::release;
    request.id = record->holdID;
    ControlResponse reply;
    try {
        reply = m_transport(request);
    } catch (const AppConnectionUnavailable&) {
        // No application runs, so no hold can outlive it.
        clear(command);
        return accepted(std::nullopt, released);
    }
    if (!reply.ok && !holdNotFound(reply))
        return reply;
    clear(command);
    return accepted(std::nullopt, released);
}

ControlResponse AgentLifecycle::renewal(const UUID& id) const {
    ControlRequest request;
    request.action = ControlAction::renew;
    request.id = id;
    request.duration = leaseSeconds;
    return m_transport(request);
}

ControlResponse AgentLifecycle::settle(const AgentCommand& command, AgentRunRecord record, Date now,
                                       bool fresh) const {
    ControlRequest request;
    request.action = ControlAction::lease;
    request.id = record.holdID;
    // A lease a hook began is labelled so whoever asks for it again (the renewer among them):
    // only a hook's record carries a hook deadline.
    const bool byHook = command.decidedByHook || record.hookRenewUntil;
    request.label = "Agent " + command.agent + (byHook ? hookSuffix : "");
    request.duration = leaseSeconds;
    ControlResponse reply;
    try {
        reply = m_transport(request);
    } catch (const AppConnectionUnavailable&) {
        // No application runs, so none holds the lease, and one started later owes it nothing.
        clear(command);
        throw;
    } catch (const AppBusy&) {
        owe(command, fresh);
        throw;
    } catch (...) {
        // Asked without an answer: the lease may have been granted, and only asking again under
        // its id tells; the renewer does so once this command has ended.
        ensureRenewer(command);
        throw;
    }
    if (turnedAway(reply)) {
        owe(command, fresh);
        return reply;
    }
    // Refused (or answered ended, which the caller deals with): no hold, no record.
    if (!reply.ok || !reply.id) {
        if (!holdNotFound(reply))
            clear(command);
        return reply;
    }
    // An application that does not take the id given answers the one it chose.
    record.holdID = *reply.id;
    record.leasePending = false;
    return renewed(command, record, now);
}

void AgentLifecycle::owe(const AgentCommand& command, bool fresh) const {
    // Turned away, nothing was carried out. A hook's begin stays owed, and the renewer asks for
    // it again once the hook has ended; a typed one the user is told of and asks again, unless an
    // earlier ask went unanswered and may have been granted.
    if (command.decidedByHook || !fresh)
        ensureRenewer(command);
    else
        clear(command);
}

ControlResponse AgentLifecycle::renewed(const AgentCommand& command, AgentRunRecord record, Date now) const {
    record.lastRenew = now;
    if (command.decidedByHook)
        record.hookRenewUntil = now.adding(hookQuietSeconds);
    save(record, command);
    ensureRenewer(command);
    return accepted(record.holdID, std::nullopt);
}

void AgentLifecycle::ensureRenewer(const AgentCommand& command) const {
    if (!command.pid || !m_spawnRenewer)
        return;
    auto record = currentRecord(command);
    if (!record)
        return;
    if (record->renewerPID && record->renewerStartMicros && m_pids.startMicros &&
        m_pids.startMicros(*record->renewerPID) == record->renewerStartMicros)
        return; // the recorded renewer still runs
    std::int32_t renewer = 0;
    try {
        renewer = m_spawnRenewer(command, *command.pid);
    } catch (const std::exception&) {
        return; // the hold is granted all the same; hooks and the lease time still cover it
    }
    const auto start = m_pids.startMicros ? m_pids.startMicros(renewer) : std::nullopt;
    if (!start)
        return;
    record->renewerPID = renewer;
    record->renewerStartMicros = start;
    try {
        save(*record, command);
    } catch (const std::exception&) {
    }
}

std::filesystem::path AgentLifecycle::file(const AgentCommand& command, const char* extension) const {
    // Agent and run are validated names: no separator, no dot.
    return m_directory / (command.agent + "." + command.run + extension);
}

std::optional<AgentRunRecord> AgentLifecycle::currentRecord(const AgentCommand& command) const {
    const auto bytes = readBoundedFileQuietly(file(command, ".json"), AgentRunRecord::fileLimit);
    if (!bytes)
        return std::nullopt;
    try {
        return WireJSON::decode<AgentRunRecord>(*bytes);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

void AgentLifecycle::save(const AgentRunRecord& record, const AgentCommand& command) const {
    writeFileAtomically(file(command, ".json"), WireJSON::encode(record));
}

void AgentLifecycle::clear(const AgentCommand& command) const {
    std::error_code ignored;
    std::filesystem::remove(file(command, ".json"), ignored);
}

ControlResponse AgentLifecycle::locked(const AgentCommand& command,
                                       const std::function<ControlResponse()>& body) const {
    createDirectoryChain(m_directory);
    // The run's files are opened by their names in the folder, which must therefore be the folder
    // itself, never a link that puts them somewhere else.
    struct stat folder {};
    if (::lstat(m_directory.c_str(), &folder) != 0 || !S_ISDIR(folder.st_mode))
        throw InputError(folderIsLink);
    const RunLock lock(file(command, ".lock"), m_lockGivenUpAt);
    return body();
}

} // namespace oculant

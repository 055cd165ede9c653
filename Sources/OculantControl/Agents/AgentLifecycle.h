#pragma once

#include "OculantControl/Agents/AgentCommand.h"
#include "OculantControl/Agents/AgentPIDs.h"
#include "OculantControl/Agents/AgentRunRecord.h"
#include "OculantControl/Protocol/ControlRequest.h"
#include "OculantControl/Protocol/ControlResponse.h"
#include "OculantPlatform/Foundation/Date.h"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>

namespace oculant {

// Carries out one agent command for one run: keeps exactly one renewable lease hold per run in
// the application, renews it, ends it, and keeps the run record in step. It never touches holds
// itself; every request goes through `transport`. Each command runs under the run's file lock, so
// hooks, typed commands and the detached renewer of one run take turns.
class AgentLifecycle {
  public:
    // Sends one request to the application and returns its reply; throws when it cannot.
    using Transport = std::function<ControlResponse(const ControlRequest&)>;
    // Starts a detached renewer for the command's run watching the agent `pid`; returns the
    // renewer's pid. Throws when it cannot.
    using SpawnRenewer = std::function<std::int32_t(const AgentCommand& command, std::int32_t pid)>;

    static constexpr double leaseSeconds = 600;
    static constexpr double hookQuietSeconds = 3600;

    // `spawnRenewer` empty: no renewer is ever started (the renewer's own lifecycle).
    // `lockGivenUpAt`: when a run lock another command holds is no longer waited for (a hook,
    // which must end within its time); absent: it is waited for as long as it is held.
    AgentLifecycle(const std::filesystem::path& stateDirectory, AgentPIDs pids, SpawnRenewer spawnRenewer,
                   Transport transport,
                   std::optional<std::chrono::steady_clock::time_point> lockGivenUpAt = std::nullopt);

    // The agents folder: "agents" in the state directory.
    const std::filesystem::path& directory() const { return m_directory; }

    // Performs the command under the run's lock and returns the reply to show. Throws the lock's
    // errors (InputError, FileError), the transport's and those of saving the record.
    ControlResponse run(const AgentCommand& command, Date now) const;

    // The reply for a hold that is gone: not ok, code "holdNotFound".
    static const ControlResponse& ended();
    // Whether a reply refused a request, carrying nothing out, because the application had too
    // many to answer it in time.
    static bool turnedAway(const ControlResponse& reply);

    // The run's record; nothing when it is missing, unreadable, over the size limit or does not
    // decode. Never throws.
    std::optional<AgentRunRecord> currentRecord(const AgentCommand& command) const;
    // Writes the run's record atomically, mode 0600. Throws.
    void save(const AgentRunRecord& record, const AgentCommand& command) const;
    // Removes the run's record; every error is ignored. The lock file stays.
    void clear(const AgentCommand& command) const;
    // Runs `body` while holding the run's exclusive lock (a new close-on-exec descriptor on
    // "<agent>.<run>.lock" each time, released whether the body returns or throws; the file is
    // 0600 whatever the umask, see openPrivateFile). Creates the agents folder (0700) first.
    // Throws InputError when the lock cannot be opened or taken, or is still held by another
    // command when it is given up.
    ControlResponse locked(const AgentCommand& command, const std::function<ControlResponse()>& body) const;

  private:
    ControlResponse begin(const AgentCommand& command, Date now) const;
    ControlResponse renew(const AgentCommand& command, Date now) const;
    ControlResponse end(const AgentCommand& command) const;
    // A renewal of the hold `id`.
    ControlResponse renewal(const UUID& id) const;
    // Asks for the lease `record` keeps pending, under its id (`fresh`: the record was made for
    // this ask). Granted: the record saved as held, and the renewer. No answer: the record stays
    // pending and the renewer is started to ask again; the transport's error is rethrown. Turned
    // away: see `owe`. No application: the record cleared, the error rethrown. Refused: the record
    // cleared and the reply returned, except "holdNotFound", returned with the record left to the
    // caller.
    ControlResponse settle(const AgentCommand& command, AgentRunRecord record, Date now, bool fresh) const;
    // After a pending lease was turned away: the record stays pending and the renewer is started,
    // except for a typed command's fresh ask, whose record is cleared.
    void owe(const AgentCommand& command, bool fresh) const;
    // After a confirmed renewal: the record renewed at `now` and saved, then the renewer.
    ControlResponse renewed(const AgentCommand& command, AgentRunRecord record, Date now) const;
    void ensureRenewer(const AgentCommand& command) const;
    std::filesystem::path file(const AgentCommand& command, const char* extension) const;

    std::filesystem::path m_directory;
    AgentPIDs m_pids;
    SpawnRenewer m_spawnRenewer;
    Transport m_transport;
    std::optional<std::chrono::steady_clock::time_point> m_lockGivenUpAt;
};

} // namespace oculant

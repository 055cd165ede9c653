#pragma once

#include "OculantCore/History/HistoryStatistics.h"
#include "OculantCore/History/SessionRecord.h"
#include "OculantCore/Holds/HoldHistoryEvent.h"

#include <cstddef>
#include <map>
#include <vector>

namespace oculant {

// The recorded sessions: completed records, and the sessions still running keyed by hold id.
// A plain value; its owner serialises access and passes every time in.
class SessionHistory {
public:
    // Most running sessions at once; a start beyond this is dropped.
    static constexpr std::size_t maximumRunning = 1024;
    // What `receive` keeps: completed sessions that ended in the last 90 days, at most 2000.
    static constexpr double receiveRetentionSeconds = 90 * 86'400.0;
    static constexpr std::size_t receiveMaximumRecords = 2000;

    SessionHistory() = default;

    // Completed sessions, oldest first as kept.
    const std::vector<SessionRecord>& records() const { return m_records; }
    // Running sessions by hold id.
    const std::map<UUID, SessionRecord>& running() const { return m_running; }
    // The running sessions, oldest start first (ties in hold-id order).
    std::vector<SessionRecord> active() const;

    // Applies the events in order (a start or extension opens a session for a hold that has
    // none; an end closes the hold's session), then checkpoints at `now` and trims to the last
    // 90 days and 2000 records.
    void receive(const std::vector<HoldHistoryEvent>& events, Date now);
    // Marks every running session alive at `at` (never before its start).
    void checkpoint(Date at);
    // Keeps the completed records that ended at or after `since`, sorted by end, at most the
    // newest `maximumRecords`. Running sessions are not touched.
    void retain(Date since, std::size_t maximumRecords);
    // Whether `retain` with these bounds would leave the records as they are.
    bool retainsAll(Date since, std::size_t maximumRecords) const;
    // Ends every running session at `at` with `reason`, oldest start first. No trimming.
    void finishActive(Date at, HoldEndReason reason);
    // Forgets the completed records; running sessions count only from `at` on.
    void clear(Date at);
    HistoryStatistics statistics(Date now) const;

    // Rebuilds a history after an interruption: every stored running record that is not
    // already among the completed ones is completed at its last checkpoint with reason
    // `interrupted`. The result has no running sessions and is not trimmed.
    static SessionHistory recovering(std::vector<SessionRecord> records, const std::vector<SessionRecord>& active);

    friend bool operator==(const SessionHistory&, const SessionHistory&) = default;

private:
    std::vector<SessionRecord> m_records;
    std::map<UUID, SessionRecord> m_running;
};

} // namespace oculant

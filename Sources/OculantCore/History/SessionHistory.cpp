/*
 * Keeps completed sessions in a vector and running ones in a map keyed by hold id; `receive` opens
 * and closes sessions from hold events by moving records from the map into the vector.
 * `checkpoint` advances the running sessions' last-seen time, and `retain` trims the completed
 * records by end date and count, sorting them by end. `statistics` merges all sessions into
 * overlapping intervals, and `recovering` rebuilds a history from stored records by closing the
 * running ones as interrupted. Every time is passed in by the caller, never read from a clock.
 */
#include "OculantCore/History/SessionHistory.h"

#include <algorithm>
#include <limits>
#include <unordered_set>
#include <utility>

namespace oculant {

namespace {

Date later(Date a, Date b) { return a < b ? b : a; }

// The end a completed record is judged by: its end date, else its last checkpoint.
Date endOf(const SessionRecord& record) { return record.endedAt.value_or(record.lastObservedAt); }

} // namespace

std::vector<SessionRecord> SessionHistory::active() const {
    std::vector<SessionRecord> result;
    result.reserve(m_running.size());
    for (const auto& [holdID, record] : m_running)
        result.push_back(record);
    // The map iterates in hold-id order, so the stable sort leaves equal starts in hold-id order.
    std::stable_sort(result.begin(), result.end(),
                     [](const SessionRecord& a, const SessionRecord& b) { return a.startedAt < b.startedAt; });
    return result;
}

void SessionHistory::receive(const std::vector<HoldHistoryEvent>& events, Date now) {
    for (const auto& event : events) {
        // Only the presence of an end reason decides; the kind is not consulted.
        if (!event.endReason) {
            // A second start for a hold that already has a session is ignored, so its start time
            // and id stay the same.
            if (m_running.contains(event.hold.id))
                continue; // an extension leaves the session as it is
            // A dropped start leaves no entry, so the hold's later end finds nothing and is
            // skipped too.
            if (m_running.size() >= maximumRunning)
                continue;
            SessionRecord record;
            record.id = UUID::random();
            record.holdID = event.hold.id;
            record.source = event.hold.source;
            record.label = event.hold.label;
            record.startedAt = event.at;
            record.lastObservedAt = event.at;
            m_running.emplace(event.hold.id, std::move(record));
            continue;
        }
        auto found = m_running.find(event.hold.id);
        if (found == m_running.end())
            continue;
        // The record is moved out before the erase because erasing the node would destroy it.
        SessionRecord record = std::move(found->second);
        m_running.erase(found);
        // The end event's label replaces the one recorded at the start.
        record.label = event.hold.label;
        // Clamped so an end never precedes its start: an event at 100 for a session started at 120
        // ends at 120.
        record.lastObservedAt = later(event.at, record.startedAt);
        record.endedAt = record.lastObservedAt;
        record.endReason = event.endReason;
        m_records.push_back(std::move(record));
    }
    checkpoint(now);
    // Checkpointing first means the trim sees the final end dates of the sessions closed above.
    retain(now.adding(-receiveRetentionSeconds), receiveMaximumRecords);
}

void SessionHistory::checkpoint(Date at) {
    for (auto& [holdID, record] : m_running)
        record.lastObservedAt = later(at, record.startedAt);
}

bool SessionHistory::retainsAll(Date since, std::size_t maximumRecords) const {
    if (m_records.size() > maximumRecords)
        return false;
    // Out-of-order ends also count as a change, because `retain` would sort them.
    for (std::size_t i = 0; i < m_records.size(); ++i)
        if (!(endOf(m_records[i]) >= since) || (i > 0 && endOf(m_records[i]) < endOf(m_records[i - 1])))
            return false;
    return true;
}

void SessionHistory::retain(Date since, std::size_t maximumRecords) {
    // Usually every record stays where it is: nothing is moved then.
    if (retainsAll(since, maximumRecords))
        return;
    std::vector<SessionRecord> kept;
    kept.reserve(m_records.size());
    for (auto& record : m_records)
        if (endOf(record) >= since)
            kept.push_back(std::move(record));
    std::stable_sort(kept.begin(), kept.end(),
                     [](const SessionRecord& a, const SessionRecord& b) { return endOf(a) < endOf(b); });
    // Keeps the newest ones: with 2005 kept and a maximum of 2000, the first 5 (oldest ends) are
    // erased.
    if (kept.size() > maximumRecords)
        kept.erase(kept.begin(), kept.end() - static_cast<std::ptrdiff_t>(maximumRecords));
    m_records = std::move(kept);
}

void SessionHistory::finishActive(Date at, HoldEndReason reason) {
    // Oldest start first, so the completed records (and history.jsonl) come out in the same
    // order whatever the map holds.
    for (auto record : active()) {
        record.lastObservedAt = later(at, record.startedAt);
        record.endedAt = record.lastObservedAt;
        record.endReason = reason;
        m_records.push_back(std::move(record));
    }
    m_running.clear();
}

void SessionHistory::clear(Date at) {
    m_records.clear();
    for (auto& [holdID, record] : m_running) {
        // Resetting the start as well makes statistics count running sessions only from `at`.
        record.startedAt = at;
        record.lastObservedAt = at;
    }
}

HistoryStatistics SessionHistory::statistics(Date now) const {
    struct Interval {
        Date start;
        Date end;
    };
    std::vector<Interval> intervals;
    intervals.reserve(m_records.size() + m_running.size());
    const auto add = [&](const SessionRecord& record) {
        const Date start = record.startedAt;
        // A running session has no end, so it counts up to `now`; `later` keeps the interval from
        // being negative.
        intervals.push_back({start, later(record.endedAt.value_or(now), start)});
    };
    for (const auto& record : m_records)
        add(record);
    for (const auto& record : active())
        add(record);
    std::stable_sort(intervals.begin(), intervals.end(),
                     [](const Interval& a, const Interval& b) { return a.start < b.start; });

    // Overlapping sessions count once: only the part of an interval past the cursor adds.
    Date cursor{-std::numeric_limits<double>::infinity()};
    double sum = 0;
    for (const auto& interval : intervals) {
        // For [0,10], [5,20] and [30,40]: the first adds 10 (cursor 10), the second adds 20−10=10
        // (cursor 20), the third adds 10, for a total of 30. An interval inside the cursor adds
        // nothing.
        if (interval.end > cursor) {
            sum += interval.end.since(later(cursor, interval.start));
            cursor = interval.end;
        }
    }
    return HistoryStatistics{
        .awakeSeconds = sum,
        .reasons = static_cast<int>(m_records.size() + m_running.size()),
        .completed = static_cast<int>(m_records.size()),
    };
}

SessionHistory SessionHistory::recovering(std::vector<SessionRecord> records,
                                          const std::vector<SessionRecord>& active) {
    // Only needed when there are running records to match against them.
    std::unordered_set<UUID> completedIDs;
    if (!active.empty()) {
        completedIDs.reserve(records.size());
        for (const auto& record : records)
            completedIDs.insert(record.id);
    }
    for (auto record : active) {
        // A stored running record whose id is already completed would otherwise be recorded twice.
        if (completedIDs.contains(record.id))
            continue; // it was finished before the interruption
        // Clamped so a checkpoint stored before the start still gives an end no earlier than the
        // start.
        record.lastObservedAt = later(record.lastObservedAt, record.startedAt);
        record.endedAt = record.lastObservedAt;
        record.endReason = HoldEndReason::interrupted;
        records.push_back(std::move(record));
    }
    SessionHistory history;
    history.m_records = std::move(records);
    return history;
}

} // namespace oculant
